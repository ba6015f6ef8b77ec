/*
 * Builds, in its constructor, a data-dictionary model for DDL tests. It writes a type file and a
 * target definition into the fixture's definitions, makes the model from them, and then adds each
 * object and keeps a raw pointer to it in a public field. Objects are added in an order where
 * later ones use earlier ones: the indexes, the relationship and the unique constraint take
 * columns created before them.
 */
#pragma once

#include "modelfixture.h"
#include "zConstraint.h"
#include "zDatabaseSettings.h"
#include "zDomain.h"
#include "zSequence.h"
#include "zTrigger.h"
#include "zView.h"

// A small model on a target that quotes names in double quotes and has schemas: the parent
// table "sales"."Customers" (CUS) and the child table "Order Items" (OI) with two indexes, a
// relationship, a trigger, a view, a sequence, a domain and table constraints.
class TDDLModelFixture
{
public:
    // Gives the sections and keys of the target definition written as quoted.def: single quotes
    // for strings, double quotes around names in DDL and DML, a semicolon as the terminator, and
    // triggers, sequences, views and schemas switched on.
    static QString QuotedDefinition()
    {
        return QStringLiteral("[general]\ndbmsname=Quoted\n[scriptelements]\nQUOTE='\nDELIMITERDDLBEGIN=\"\n"
                              "DELIMITERDDLEND=\"\nDELIMITERDMLBEGIN=\"\nDELIMITERDMLEND=\"\nTERMINATOR=;\n"
                              "[supported]\nenabletriggers=1\nenablesequences=1\nenableviews=1\nenableschemas=1\n"
                              "[refint]\nrefintondelete=RCND\nrefintonupdate=RCND\n");
    }

    TDDLModelFixture()
    {
        // Both files take the base name that Make is given below, and both are written before that
        // call.
        Fixture.Definitions().Write(QStringLiteral("quoted.typ"), TTestModelRoot::DefaultTypeLines().join(QLatin1Char('\n')));
        Fixture.Definitions().Write(QStringLiteral("quoted.def"), QuotedDefinition());
        Model = Fixture.Make(QStringLiteral("quoted"));
        TQVRDataDictionary &D = *Model;
        Customers = TModelFixture::AddEntity(D, QStringLiteral("Customers"));
        // Only Customers and View get schema names, so the model holds names both with and without
        // a schema.
        Customers->SchemaName = QStringLiteral("sales");
        Customers->SetAbbreviation(QStringLiteral("CUS"));
        CustomerID = TModelFixture::AddColumn(Customers, QStringLiteral("id"), QStringLiteral("INTEGER"));
        CustomerID->SetPrimaryKey(true);
        // Names with blanks, such as Order Items and item id, exercise the double-quote
        // delimiters.
        Items = TModelFixture::AddEntity(D, QStringLiteral("Order Items"));
        Items->SetAbbreviation(QStringLiteral("OI"));
        ItemID = TModelFixture::AddColumn(Items, QStringLiteral("item id"), QStringLiteral("INTEGER"));
        ItemID->SetPrimaryKey(true);
        ItemCustomer = TModelFixture::AddColumn(Items, QStringLiteral("customer"), QStringLiteral("INTEGER"));
        Code = TModelFixture::AddColumn(Items, QStringLiteral("code"), QStringLiteral("VARCHAR"), QStringLiteral("20"));
        FirstIndex = static_cast<TQVRIndex *>(Items->AddChild(&TQVRIndex::ClassInfo, true));
        FirstIndex->AddColumn(ItemCustomer);
        SecondIndex = static_cast<TQVRIndex *>(Items->AddChild(&TQVRIndex::ClassInfo, true));
        SecondIndex->AddColumn(Code);
        // Links CustomerID of Customers to ItemCustomer of Items, the column FirstIndex already
        // covers.
        Relationship = TModelFixture::Relate(D, Customers, CustomerID, Items, ItemCustomer);
        Trigger = static_cast<TQVRTrigger *>(Items->AddChild(&TQVRTrigger::ClassInfo, true));
        Trigger->SetName(QStringLiteral("trg items"));
        View = static_cast<TQVRView *>(D.AddObject(&TQVRView::ClassInfo, true));
        View->SetName(QStringLiteral("Big Orders"));
        View->SchemaName = QStringLiteral("rep");
        Sequence = static_cast<TQVRSequence *>(D.AddObject(&TQVRSequence::ClassInfo, true));
        Sequence->SetName(QStringLiteral("seq items"));
        Domain = static_cast<TQVRDomain *>(D.AddObject(&TQVRDomain::ClassInfo, true));
        Domain->SetName(QStringLiteral("Money"));
        Domain->DataType->SetDataType(QStringLiteral("DECIMAL"));
        Domain->DataType->SetLength(QStringLiteral("10"));
        Domain->DataType->SetPrecision(2);
        // The check text names the column customer as written, without delimiters.
        Check = Items->AddConstraint(ctCheck, clTableConstraint);
        Check->Value = QStringLiteral("customer > 0");
        Unique = Items->AddConstraint(ctUnique, clTableConstraint);
        // The unique constraint covers Code, the same column as SecondIndex.
        Unique->GetAttributeIDs().AddAttribute(Code);
        Settings = D.DatabaseSettings.get();
    }

    // Fixture is declared before Model, so Model is destroyed first.
    TModelFixture Fixture;
    std::unique_ptr<TQVRDataDictionary> Model;
    // Taken with get(), so ownership stays with the model's DatabaseSettings.
    TQVRDatabaseSettings *Settings = nullptr;
    TQVREntity *Customers = nullptr;
    TQVRAttribute *CustomerID = nullptr;
    TQVREntity *Items = nullptr;
    TQVRAttribute *ItemID = nullptr;
    TQVRAttribute *ItemCustomer = nullptr;
    TQVRAttribute *Code = nullptr;
    TQVRIndex *FirstIndex = nullptr;
    TQVRIndex *SecondIndex = nullptr;
    TQVRRelationship *Relationship = nullptr;
    TQVRTrigger *Trigger = nullptr;
    TQVRView *View = nullptr;
    TQVRSequence *Sequence = nullptr;
    TQVRDomain *Domain = nullptr;
    TQVRConstraint *Check = nullptr;
    TQVRConstraint *Unique = nullptr;
};
