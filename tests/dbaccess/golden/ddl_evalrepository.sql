CREATE TABLE "Kunde Straße 1" (
  "id" INTEGER NOT NULL,
  "select" VARCHAR(40) DEFAULT 'a''b' NOT NULL CHECK ("select" <> 'x'),
  "it's ""q""" VARCHAR(10),
  CONSTRAINT "pk kunde 1" PRIMARY KEY ("id")
);
CREATE TABLE "Order Items 1" (
  "item id" INTEGER NOT NULL,
  "kunde" INTEGER,
  "code" VARCHAR(20),
  "qty" INTEGER,
  CONSTRAINT "pk items 1" PRIMARY KEY ("item id"),
  CONSTRAINT "ck qty 1" CHECK ("qty" > 0),CONSTRAINT "uq qty 1" UNIQUE ("qty")
);
CREATE UNIQUE INDEX "ix code 1" ON "Order Items 1" ("code");
DROP TABLE "Order Items 1";
DROP TABLE "Kunde Straße 1";
