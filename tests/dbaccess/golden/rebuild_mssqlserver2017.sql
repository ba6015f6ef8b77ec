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
