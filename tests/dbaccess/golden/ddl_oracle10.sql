CREATE TABLE "Kunde Straße 1" (
  "id" NUMBER NOT NULL,
  "select" VARCHAR2(40) DEFAULT 'a''b' NOT NULL,
  CONSTRAINT "pk kunde 1" PRIMARY KEY ("id")
);
CREATE TABLE "Order Items 1" (
  "item id" NUMBER NOT NULL,
  "kunde" NUMBER,
  "code" VARCHAR2(20),
  "qty" NUMBER,
  CONSTRAINT "pk items 1" PRIMARY KEY ("item id"),
  CONSTRAINT "ck qty 1" CHECK (qty > 0),CONSTRAINT "uq qty 1" UNIQUE ("qty"),CONSTRAINT "fk items 1" FOREIGN KEY ("kunde") REFERENCES "Kunde Straße 1" ("id") ON DELETE CASCADE
);
CREATE UNIQUE INDEX "ix code 1" ON "Order Items 1" ("code");
DROP TABLE "Order Items 1";
DROP TABLE "Kunde Straße 1";
