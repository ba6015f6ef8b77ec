BEGIN TRANSACTION;
ALTER TABLE [Lines] DROP CONSTRAINT [fk_Lines_Items];
CREATE TABLE [Stock] (
  [id] INT NOT NULL,
  [note] VARCHAR(40),
  [code] VARCHAR(20) NOT NULL,
  [quantity] INT
);
INSERT INTO [Stock] ([id],[code],[quantity])
SELECT [id],[code],[qty] FROM [Items];
DROP TABLE [Items];
ALTER TABLE [Stock] ADD PRIMARY KEY ([id]);
CREATE UNIQUE INDEX [ix_Items] ON [Stock] ([code]);
ALTER TABLE [Lines] ADD CONSTRAINT [fk_Lines_Items] FOREIGN KEY ([item]) REFERENCES [Stock] ([id]);
CREATE TRIGGER [trg_Items] ON [Stock] AFTER INSERT AS SET NOCOUNT ON
COMMIT TRANSACTION;
