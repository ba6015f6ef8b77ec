CREATE TABLE [Tally 1] (
  [id] COUNTER NOT NULL,
  [code] VARCHAR(20),
  PRIMARY KEY ([id])
);

CREATE TABLE [H %tablename% '"`\;--#&^<#] (
  [%selectfields%] VARCHAR(40),
  [it's "q" [b]]] VARCHAR(40),
  [ends\] VARCHAR(40)
);
