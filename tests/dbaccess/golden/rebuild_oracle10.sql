ALTER TABLE "Lines" DROP CONSTRAINT "fk_Lines_Items";
CREATE TABLE "Items_TMP" (
  "id" NUMBER NOT NULL,
  "note" VARCHAR2(40),
  "code" VARCHAR2(20) NOT NULL,
  "quantity" NUMBER
);
INSERT INTO "Items_TMP" ("id","code","quantity")
SELECT "id","code","qty" FROM "Items";
DROP TABLE "Items";
ALTER TABLE "Items_TMP" RENAME TO "Items";
ALTER TABLE "Items" ADD PRIMARY KEY ("id");
CREATE UNIQUE INDEX "ix_Items" ON "Items" ("code");
ALTER TABLE "Lines" ADD CONSTRAINT "fk_Lines_Items" FOREIGN KEY ("item") REFERENCES "Items" ("id");
CREATE TRIGGER "trg_Items" BEFORE INSERT ON "Items" FOR EACH ROW BEGIN NULL; END;
COMMENT ON TABLE "Items" IS 'Stock on hand';
