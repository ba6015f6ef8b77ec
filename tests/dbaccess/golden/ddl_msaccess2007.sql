CREATE TABLE [Kunde Straße 1] (
  [id] INTEGER NOT NULL,
  [select] VARCHAR(40) NOT NULL,
  [it's "q"] VARCHAR(10),
  CONSTRAINT [pk kunde 1] PRIMARY KEY ([id])
);
CREATE TABLE [Order Items 1] (
  [item id] INTEGER NOT NULL,
  [kunde] INTEGER,
  [code] VARCHAR(20),
  [qty] INTEGER,
  CONSTRAINT [pk items 1] PRIMARY KEY ([item id]),
  CONSTRAINT [uq qty 1] UNIQUE ([qty]),CONSTRAINT [fk items 1] FOREIGN KEY ([kunde]) REFERENCES [Kunde Straße 1] ([id])
);
CREATE UNIQUE INDEX [ix code 1] ON [Order Items 1] ([code]);
CREATE VIEW [Big Orders 1] AS
SELECT [code] FROM [Order Items 1] WHERE [qty] > 1
CREATE PROCEDURE [proc items 1] AS DELETE FROM [Order Items 1] WHERE 1 = 0;
DROP PROCEDURE [proc items 1];
DROP VIEW [Big Orders 1];
DROP TABLE [Order Items 1];
DROP TABLE [Kunde Straße 1];
