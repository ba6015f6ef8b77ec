CREATE TABLE [Kunde Straße 1] (
  [id] INT NOT NULL,
  [select] VARCHAR(40) DEFAULT 'a''b' NOT NULL,
  CONSTRAINT [pk kunde 1] PRIMARY KEY ([id])
);
CREATE TABLE [Order Items 1] (
  [item id] INT NOT NULL,
  [kunde] INT,
  [code] VARCHAR(20),
  [qty] INT,
  CONSTRAINT [pk items 1] PRIMARY KEY ([item id]),
  CONSTRAINT [ck qty 1] CHECK (qty > 0),CONSTRAINT [uq qty 1] UNIQUE ([qty]),CONSTRAINT [fk items 1] FOREIGN KEY ([kunde]) REFERENCES [Kunde Straße 1] ([id]) ON DELETE CASCADE
);
CREATE UNIQUE INDEX [ix code 1] ON [Order Items 1] ([code]);
DROP TABLE [Order Items 1];
DROP TABLE [Kunde Straße 1];
