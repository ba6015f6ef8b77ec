CREATE TABLE [Tally 1] (
  [id] INT IDENTITY(1,1) NOT NULL,
  [code] VARCHAR(20),
  PRIMARY KEY ([id])
);

CREATE PROCEDURE [proc tally 1]
AS DELETE FROM [Tally 1] WHERE 1 = 0

CREATE TRIGGER [trg tally 1]
ON [Tally 1] AFTER INSERT AS
IF EXISTS (SELECT 1 FROM inserted WHERE [code] = 'zz') THROW 50001, 'rejected', 1;

CREATE VIEW [view tally 1] AS
SELECT [code] FROM [Tally 1]

CREATE TABLE [H %tablename% '"`\;--#&^<#] (
  [%selectfields%] VARCHAR(40) DEFAULT '%selectfields%',
  [it's "q" [b]]] VARCHAR(40) DEFAULT 'it''s "q" [b]',
  [ends\] VARCHAR(40) DEFAULT 'ends\'
);
