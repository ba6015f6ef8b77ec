CREATE SEQUENCE "seq items 1" START WITH 0 INCREMENT BY 1 MINVALUE 0 NOMAXVALUE;
CREATE TABLE "Kunde Straße 1" (
  "id" NUMBER NOT NULL,
  "select" VARCHAR2(40) DEFAULT 'a''b' NOT NULL CHECK ("select" <> 'x'),
  "it's ""q""" VARCHAR2(10),
  CONSTRAINT "pk kunde 1" PRIMARY KEY ("id")
);
CREATE TABLE "Order Items 1" (
  "item id" NUMBER NOT NULL,
  "kunde" NUMBER,
  "code" VARCHAR2(20),
  "qty" NUMBER,
  CONSTRAINT "pk items 1" PRIMARY KEY ("item id"),
  CONSTRAINT "ck qty 1" CHECK ("qty" > 0),CONSTRAINT "uq qty 1" UNIQUE ("qty"),CONSTRAINT "fk items 1" FOREIGN KEY ("kunde") REFERENCES "Kunde Straße 1" ("id") ON DELETE CASCADE
);
CREATE UNIQUE INDEX "ix code 1" ON "Order Items 1" ("code");
CREATE VIEW "Big Orders 1" AS
SELECT "code" FROM "Order Items 1" WHERE "qty" > 1
CREATE PROCEDURE "proc items 1" AS BEGIN DELETE FROM "Order Items 1" WHERE 1 = 0; END;
CREATE TRIGGER "trg items 1" BEFORE INSERT ON "Order Items 1" FOR EACH ROW
BEGIN IF :NEW."code" = 'zz' THEN RAISE_APPLICATION_ERROR(-20001, 'rejected'); END IF; END;
DROP TRIGGER "trg items 1";
DROP PROCEDURE "proc items 1";
DROP VIEW "Big Orders 1";
DROP TABLE "Order Items 1";
DROP TABLE "Kunde Straße 1";
DROP SEQUENCE "seq items 1";
