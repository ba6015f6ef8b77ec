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
GO
CREATE TRIGGER [trg_Items] ON [Stock] AFTER INSERT AS SET NOCOUNT ON
GO
EXEC (N'DECLARE @schema sysname; SET @schema = SCHEMA_NAME(); EXEC sys.sp_addextendedproperty @name = N''MS_Description'', @value = N''Stock on hand'', @level0type = N''SCHEMA'', @level0name = @schema, @level1type = N''TABLE'', @level1name = N''Stock''');
COMMIT TRANSACTION;
