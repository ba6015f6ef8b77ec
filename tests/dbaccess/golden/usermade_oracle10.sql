CREATE SEQUENCE "seq tally 1" START WITH 0 INCREMENT BY 1 MINVALUE 0 NOMAXVALUE;

CREATE TABLE "Tally 1" (
  "id" NUMBER NOT NULL,
  "code" VARCHAR2(20),
  PRIMARY KEY ("id")
);

CREATE PROCEDURE "proc tally 1"
AS BEGIN DELETE FROM "Tally 1" WHERE 1 = 0; END;

CREATE OR REPLACE TRIGGER "Trg_Tally 11" BEFORE INSERT ON "Tally 1" FOR EACH ROW
BEGIN
  IF :NEW."id" IS NULL THEN
    SELECT "seq tally 1".NEXTVAL INTO :NEW."id" FROM DUAL;
  END IF;
END;

CREATE TRIGGER "trg tally 1"
BEFORE INSERT ON "Tally 1" FOR EACH ROW
BEGIN IF :NEW."code" = 'zz' THEN RAISE_APPLICATION_ERROR(-20001, 'rejected'); END IF; END;

CREATE VIEW "view tally 1" AS
SELECT "code" FROM "Tally 1"

CREATE TABLE "H %tablename% '""`\;--#&^<#" (
  "%selectfields%" VARCHAR2(40) DEFAULT '%selectfields%',
  "it's ""q"" [b]" VARCHAR2(40) DEFAULT 'it''s "q" [b]',
  "ends\" VARCHAR2(40) DEFAULT 'ends\'
);

COMMENT ON TABLE "H %tablename% '""`\;--#&^<#" IS 'x\''; DROP TABLE t; -- R&^D #13#10 <#x#> %tablename%';

COMMENT ON COLUMN "H %tablename% '""`\;--#&^<#"."%selectfields%" IS '%selectfields%';

COMMENT ON COLUMN "H %tablename% '""`\;--#&^<#"."it's ""q"" [b]" IS 'it''s "q" [b]';

COMMENT ON COLUMN "H %tablename% '""`\;--#&^<#"."ends\" IS 'ends\';
