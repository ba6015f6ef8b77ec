CREATE SEQUENCE [seq items 1] START WITH 0 INCREMENT BY 1 MINVALUE 0;
EXEC sp_addtype [positive 1], INT,'NULL'
GO
CREATE RULE [positive 1_RULE] AS @value > 0
GO
EXEC sp_bindrule '[positive 1_RULE]', '[positive 1]'
GO
CREATE TABLE [Kunde Straße 1] (
  [id] INT NOT NULL,
  [select] VARCHAR(40) DEFAULT 'a''b' NOT NULL CHECK ([select] <> 'x'),
  [it's "q"] VARCHAR(10),
  CONSTRAINT [pk kunde 1] PRIMARY KEY ([id])
);
CREATE TABLE [Order Items 1] (
  [item id] INT NOT NULL,
  [kunde] INT,
  [code] VARCHAR(20),
  [qty] INT,
  [amount] [positive 1] CHECK ([amount] > 0),
  CONSTRAINT [pk items 1] PRIMARY KEY ([item id]),
  CONSTRAINT [ck qty 1] CHECK ([qty] > 0),CONSTRAINT [uq qty 1] UNIQUE ([qty]),CONSTRAINT [fk items 1] FOREIGN KEY ([kunde]) REFERENCES [Kunde Straße 1] ([id]) ON DELETE CASCADE
);
CREATE UNIQUE INDEX [ix code 1] ON [Order Items 1] ([code]);
CREATE VIEW [Big Orders 1] AS
SELECT [code] FROM [Order Items 1] WHERE [qty] > 1
CREATE PROCEDURE [proc items 1] AS DELETE FROM [Order Items 1] WHERE 1 = 0;
CREATE TRIGGER [trg items 1] ON [Order Items 1] AFTER INSERT AS
IF EXISTS (SELECT 1 FROM inserted WHERE [code] = 'zz') THROW 50001, 'rejected', 1;
DROP TRIGGER [trg items 1];
DROP PROCEDURE [proc items 1];
DROP VIEW [Big Orders 1];
DROP TABLE [Order Items 1];
DROP TABLE [Kunde Straße 1];
DROP SEQUENCE [seq items 1];
EXEC sp_unbindrule '[positive 1]'
GO
DROP RULE [positive 1_RULE]
GO
EXEC sp_droptype [positive 1]
GO
