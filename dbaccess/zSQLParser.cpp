#include "zSQLParser.h"

#include "zAttribute.h"
#include "zDataDictionary.h"
#include "zDataTypeList.h"
#include "zDatabaseSettings.h"
#include "zDatatype.h"
#include "zDomain.h"
#include "zERDUtils.h"
#include "zEntity.h"
#include "zIndex.h"
#include "zQVRException.h"
#include "zRelationship.h"
#include "zSQLTextUtils.h"
#include "zSQLUtils.h"
#include "zSettingsList.h"
#include "zStringUtils.h"

const QString TQVRSQLParser::RevEngUniqueConstraints = QStringLiteral("RevEngUniqueConstraints");
const QString TQVRSQLParser::RevEngCheckConstraints = QStringLiteral("RevEngCheckConstraints");
const QString TQVRSQLParser::RevEngRelationships = QStringLiteral("RevEngRelationships");
const QString TQVRSQLParser::RevEngIndexes = QStringLiteral("RevEngIndexes");

namespace {

const QString LineBreak = QStringLiteral("\r\n");

// Every look-up of a neighbouring token goes through here: an index before the first or past the
// last token reads as the empty token, so that a statement cut anywhere cannot be read past.
const QString &At(const QStringList &Tokens, int Index)
{
    static const QString None;
    return Index >= 0 && Index < Tokens.size() ? Tokens[Index] : None;
}

bool IsBlank(const QString &Token)
{
    return Token.isEmpty() || Token == QLatin1String(" ");
}

bool Is(const QStringList &Tokens, int Index, const char *Word)
{
    return SameText(At(Tokens, Index), QLatin1String(Word));
}

// The index of the ")" that closes the "(" at Open, or -1 when the text ends first.
int MatchingClose(const QStringList &Tokens, int Open)
{
    int depth = 0;
    for (int i = std::max(Open, 0); i < Tokens.size(); ++i) {
        if (Tokens[i] == QLatin1String("("))
            ++depth;
        else if (Tokens[i] == QLatin1String(")") && --depth == 0)
            return i;
    }
    return -1;
}

// The last token worth reading: the tokenizer closes its list with empty tokens that stand for no
// line break of the text.
int LastContentToken(const QStringList &Tokens)
{
    int last = int(Tokens.size()) - 1;
    while (last >= 0 && Tokens[last].isEmpty())
        --last;
    return last;
}

// When Text begins and ends with Open and Close: without them and without any Open or Close left.
QString StripPair(const QString &Text, QChar Open, QChar Close)
{
    if (Text.size() < 2 || Text.front() != Open || Text.back() != Close)
        return Text;
    QString inner = Text.mid(1, Text.size() - 2);
    inner.remove(Open);
    inner.remove(Close);
    return inner;
}

TQVRAttribute *FindAttribute(const TQVREntity *Entity, const QString &Name)
{
    for (TQVRNamedObject *O : *Entity->Attributes)
        if (SameText(O->GetName(), Name))
            return static_cast<TQVRAttribute *>(O);
    return nullptr;
}

// An array suffix such as "[]" or "[3][3]"; a bracket-quoted name such as "[id]" is none.
bool IsArraySuffix(const QString &Token)
{
    if (!Token.contains(QLatin1Char('[')) || !Token.contains(QLatin1Char(']')))
        return false;
    for (const QChar c : Token)
        if (c != u'[' && c != u']' && !c.isDigit())
            return false;
    return true;
}

qint32 IntegerOr(const QString &Text, qint32 Default)
{
    bool ok = false;
    const qint32 value = Text.trimmed().toInt(&ok);
    return ok ? value : Default;
}

TRefIntAction RuleAfter(const QStringList &Tokens, const char *Word, TRefIntAction Start)
{
    const int at = IndexAfterToken(QLatin1String(Word), 0, Tokens);
    if (at < 0)
        return Start;
    if (Is(Tokens, at, "RESTRICT"))
        return riaRestrict;
    if (Is(Tokens, at, "CASCADE"))
        return riaCascade;
    if (Is(Tokens, at, "SET")) {
        const int next = NextTokenIndex(at, Tokens);
        if (Is(Tokens, next, "NULL"))
            return riaSetNull;
        if (Is(Tokens, next, "DEFAULT"))
            return riaSetDefault;
    }
    return Start;
}

} // namespace

TQVRSQLParser::TQVRSQLParser() : Options(std::make_unique<TQVRSettingsList>()) {}

TQVRSQLParser::~TQVRSQLParser() = default;

bool TQVRSQLParser::OptionOn(const QString &Key) const
{
    return Options->GetValue(Key) != QLatin1String("0");
}

bool TQVRSQLParser::ForMySQL() const
{
    return Model && UpperCase(Model->GetDBMSID()).contains(QLatin1String("MYSQL"));
}

QString TQVRSQLParser::CleanName(const QString &Token) const
{
    return StripIdentifierQuotes(UnescapeString(Token));
}

// The names of a parenthesised list: the tokens after Open up to the first ")", without the commas.
static QStringList ListAfter(const TQVRSQLParser &Parser, const QStringList &Tokens, int Open)
{
    QStringList names;
    if (Open < 0)
        return names;
    for (int i = Open + 1; i < Tokens.size() && Tokens[i] != QLatin1String(")"); ++i)
        if (!IsBlank(Tokens[i]) && Tokens[i] != QLatin1String(","))
            names.append(TQVRSQLParser::StripIdentifierQuotes(Parser.UnescapeString(Tokens[i])));
    return names;
}

TQVREntity *TQVRSQLParser::FindTable(const QString &Name) const
{
    if (TQVREntity *entity = Model->FindEntity(Name))
        return entity;
    return dynamic_cast<TQVREntity *>(Model->FindByName(RemoveQualifier(Name)));
}

QString TQVRSQLParser::StripIdentifierQuotes(const QString &Text)
{
    QString result = StripPair(Text, u'"', u'"');
    result = StripPair(result, u'\'', u'\'');
    result = StripPair(result, u'`', u'`');
    return StripPair(result, u'[', u']');
}

QString TQVRSQLParser::UnescapeString(const QString &Text) const
{
    QString result = Text;
    // The search goes on after each replacement, so a saved literal that itself holds "%S" is
    // taken as it stands instead of being expanded for ever.
    qsizetype from = 0;
    for (;;) {
        const qsizetype start = UpperCase(result).indexOf(QLatin1String("%S"), from);
        if (start < 0)
            break;
        const qsizetype close = result.indexOf(QLatin1Char('%'), start + 2);
        const qsizetype end = close < 0 ? result.size() : close + 1;
        const QString number = result.mid(start + 2, (close < 0 ? result.size() : close) - start - 2);
        QString literal;
        bool ok = false;
        const int entry = number.toInt(&ok);
        if (ok && entry >= 0 && entry < StringTable.size())
            literal = QString(StringTable[entry]).replace(QLatin1String("#13#10"), LineBreak);
        result.replace(start, end - start, literal);
        from = start + literal.size();
    }
    if (ForMySQL() && result.size() > 2)
        result.replace(QLatin1String("''"), QLatin1String("\\'"));
    return result;
}

void TQVRSQLParser::LogMessage(TProblemSeverity Level, const QString &Text, TQVRNamedObject *Obj)
{
    if (OnLog)
        OnLog(this, Level, Text, Obj);
    QString line;
    if (Level == psError)
        line = QLatin1String(ProblemSeverityNames[psError]) + QStringLiteral(" : ");
    if (auto *object = dynamic_cast<TQVRDatabaseObject *>(Obj); object && !object->GetDisplayName().isEmpty())
        line += object->GetDisplayName() + QStringLiteral(" : ");
    line += Text;
    Messages.append(line);
    if (line.contains(QLatin1Char('\n')) || line.contains(QLatin1Char('\r')))
        Messages.append(QString());
}

void TQVRSQLParser::DoObjectAdded(TQVRNamedObject *Obj)
{
    if (OnObjectAdded)
        OnObjectAdded(Obj);
}

TQVREntity *TQVRSQLParser::ParseCreateTable(const QStringList &Tokens)
{
    if (!Model)
        throw EQVRException(QStringLiteral("The parser has no model to add the table to."));
    int nameIndex = IndexAfterToken(QStringLiteral("TABLE"), 0, Tokens);
    if (Is(Tokens, nameIndex, "IF"))
        nameIndex = IndexAfterToken(QStringLiteral("EXISTS"), nameIndex, Tokens);
    if (nameIndex < 0 || Tokens[nameIndex] == QLatin1String("(")) {
        LogMessage(psError, QStringLiteral("No table name found in the CREATE TABLE statement."), nullptr);
        return nullptr;
    }

    auto *entity = static_cast<TQVREntity *>(Model->AddObject(&TQVREntity::ClassInfo, true));
    QString schema, unused;
    const QString name = SplitQualifiedName(UnescapeString(Tokens[nameIndex]), schema, unused, true, true);
    entity->SetName(name);
    entity->SchemaName = schema;
    LogMessage(psInfo, QStringLiteral("Adding table \"%1\".").arg(entity->GetName()), entity);
    DoObjectAdded(entity);

    const int open = IndexOfToken(QStringLiteral("("), nameIndex + 1, Tokens);
    const int bodyStart = open < 0 ? -1 : NextTokenIndex(open, Tokens);
    QStringList body;
    const int close = CollectTokensUntil(QStringLiteral(")"), bodyStart, Tokens, body);
    if (close < 0) {
        LogMessage(psError,
                   QStringLiteral("The column list of table \"%1\" is not closed; the statement is cut short.")
                       .arg(entity->GetName()),
                   entity);
        // The elements before the cut still stand; the one the text breaks off in is left out.
        body = bodyStart < 0 ? QStringList() : Tokens.mid(bodyStart);
        int depth = 0, lastComma = -1;
        for (int i = 0; i < body.size(); ++i) {
            if (body[i] == QLatin1String("("))
                ++depth;
            else if (body[i] == QLatin1String(")"))
                --depth;
            else if (depth == 0 && body[i] == QLatin1String(","))
                lastComma = i;
        }
        body = body.mid(0, std::max(lastComma, 0));
        if (lastComma >= 0)
            body.append(QStringLiteral(","));
    } else {
        body.append(QStringLiteral(","));
    }

    QStringList element;
    int depth = 0;
    for (const QString &token : body) {
        if (depth == 0 && token == QLatin1String(",")) {
            while (!element.isEmpty() && IsBlank(element.first()))
                element.removeFirst();
            if (!element.isEmpty())
                ParseTableElement(entity, element);
            element.clear();
            continue;
        }
        if (token == QLatin1String("("))
            ++depth;
        else if (token == QLatin1String(")"))
            --depth;
        element.append(token);
    }
    if (close < 0)
        return entity;

    // Table options after the column list, with the table comment taken out of them.
    const int last = LastContentToken(Tokens);
    const int comment = IndexOfToken(QStringLiteral("COMMENT"), close + 1, Tokens);
    if (comment >= 0) {
        int valueIndex = NextTokenIndex(comment, Tokens);
        if (At(Tokens, valueIndex) == QLatin1String("="))
            valueIndex = NextTokenIndex(valueIndex, Tokens);
        QString value = At(Tokens, valueIndex);
        if (const qsizetype eq = value.indexOf(QLatin1Char('=')); eq >= 0)
            value = value.mid(eq + 1);
        entity->Comment = CleanName(value);
    }
    QString options;
    const int optionsEnd = comment >= 0 ? comment : last + 1;
    for (int i = close + 1; i < optionsEnd; ++i) {
        const QString &token = Tokens[i];
        if (token.isEmpty()) {
            options += LineBreak;
        } else if (UpperCase(token).contains(QLatin1String("COMMENT"))) {
            const qsizetype eq = token.indexOf(QLatin1Char('='));
            const QString value =
                eq >= 0 ? token.mid(eq + 1) : token.mid(UpperCase(token).indexOf(QLatin1String("COMMENT")) + 7);
            entity->Comment = CleanName(value);
        } else {
            options += UnescapeString(token);
        }
    }
    entity->TableOptions = options;
    return entity;
}

void TQVRSQLParser::ParseTableElement(TQVREntity *Entity, QStringList &Element)
{
    if (ParseColumn(Entity, Element))
        return;
    ParsePrimaryKey(Entity, nullptr, Element);
    ParseUniqueConstraint(Entity, nullptr, Element);
    ParseCheckConstraint(Entity, nullptr, Element, nullptr);
    ParseForeignKey(Entity, nullptr, true, Element);
    ParseIndex(Entity, Element);
}

bool TQVRSQLParser::ParseColumn(TQVREntity *Entity, QStringList &Element)
{
    static const char *const NotColumns[] = {"CONSTRAINT", "CHECK", "UNIQUE", "PRIMARY", "FOREIGN", "KEY", "FULLTEXT", "INDEX"};
    const int first = NextNonBlankToken(0, Element);
    if (first < 0)
        return false;
    for (const char *word : NotColumns)
        if (Is(Element, first, word))
            return false;

    TQVRAttribute *attribute = nullptr;
    try {
        attribute = static_cast<TQVRAttribute *>(Entity->AddChild(&TQVRAttribute::ClassInfo, true));
        attribute->SetName(CleanName(Element[first]));
        ParseColumnDefinition(NextTokenIndex(first, Element), attribute, Element, nullptr);

        bool notNull = false;
        QString notNullName;
        const int nullIndex = IndexOfToken(QStringLiteral("NULL"), 0, Element);
        if (nullIndex >= 2 && Is(Element, nullIndex - 2, "NOT") && Element[nullIndex - 1] == QLatin1String(" ")) {
            notNull = true;
            if (nullIndex - 6 >= 1 && Is(Element, nullIndex - 6, "CONSTRAINT"))
                notNullName = CleanName(At(Element, nullIndex - 4));
        }
        attribute->SetNotNull(notNull);
        attribute->NotNullConstraint->SetNameTemplate(notNullName);

        attribute->Collate = UnescapeString(At(Element, IndexAfterToken(QStringLiteral("COLLATE"), 0, Element)));
        attribute->Comment = CleanName(At(Element, IndexAfterToken(QStringLiteral("COMMENT"), 0, Element)));

        if (const int defaultIndex = IndexOfToken(QStringLiteral("DEFAULT"), 0, Element); defaultIndex >= 0) {
            ParseDefault(defaultIndex, attribute, Element, nullptr);
        } else {
            attribute->SetDefaultValue(QString());
            attribute->DefaultConstraint->SetNameTemplate(QString());
        }
        if (IndexOfToken(QStringLiteral("ON"), 0, Element) >= 0 && IndexOfToken(QStringLiteral("UPDATE"), 0, Element) >= 0
            && IndexOfToken(QStringLiteral("CURRENT_TIMESTAMP"), 0, Element) >= 0)
            attribute->AttributeOptions = QStringLiteral("ON UPDATE CURRENT_TIMESTAMP");

        ParsePrimaryKey(Entity, attribute, Element);
        ParseUniqueConstraint(Entity, attribute, Element);
        ParseCheckConstraint(Entity, attribute, Element, nullptr);
        ParseForeignKey(Entity, attribute, true, Element);
        return true;
    } catch (const std::exception &) {
        // Not a column after all: the element goes through the table-constraint steps, without
        // the half-made attribute.
        if (attribute)
            Entity->Attributes->DeleteObject(attribute);
        return false;
    }
}

void TQVRSQLParser::ParseColumnDefinition(int Start, TQVRAttribute *Attribute, QStringList &Tokens, TQVRDomain *Domain)
{
    if (Start < 0 || Start >= Tokens.size())
        return;

    QString arrayText;
    int next = NextTokenIndex(Start, Tokens);
    if (next >= 0) {
        const QString &typeToken = Tokens[Start];
        const qsizetype bracket = typeToken.indexOf(QLatin1Char('['), 1);
        if (bracket >= 1 && typeToken.indexOf(QLatin1Char(']'), 2) >= 2) {
            arrayText = UpperCase(typeToken.mid(bracket));
            Tokens[Start] = typeToken.left(bracket);
        } else if (IsArraySuffix(Tokens[next])) {
            arrayText = Tokens[next];
            Tokens[next].clear();
        } else if (const int later = IndexOfTokenContaining(QStringLiteral("["), Start + 1, Tokens);
                   later >= 0 && IsArraySuffix(Tokens[later])) {
            arrayText = Tokens[later];
            Tokens[later].clear();
        }
        next = NextTokenIndex(Start, Tokens);
    }

    QString typeName;
    int typeEnd = Start;
    if (next >= 0) {
        const QString candidate = UpperCase(CleanName(Tokens[Start])) + QLatin1Char(' ') + UpperCase(CleanName(Tokens[next]));
        const TQVRDataTypeList *types = Model ? Model->RootDataTypes() : nullptr;
        if (types && types->IndexOfListName(candidate) >= 0) {
            typeName = candidate;
            typeEnd = next;
        } else {
            typeName = UpperCase(Tokens[Start]);
        }
    } else {
        typeName = UpperCase(Tokens[Start]);
        if (const qsizetype bracket = typeName.indexOf(QLatin1Char('[')); bracket >= 0) {
            arrayText = typeName.mid(bracket);
            typeName.truncate(bracket);
        }
    }

    QString length = QStringLiteral("0");
    qint32 precision = 0;
    QString items, expression, characterSet;
    qint32 seed = 0, increment = 1;

    const int open = NextTokenIndex(typeEnd, Tokens);
    if (At(Tokens, open) == QLatin1String("(")) {
        int close = MatchingClose(Tokens, open);
        if (close < 0)
            close = int(Tokens.size());
        if (typeName == QLatin1String("XML")) {
            for (int i = open + 1; i < close; ++i)
                expression += UnescapeString(Tokens[i]);
        } else if (typeName == QLatin1String("AS")) {
            expression = QStringLiteral("(");
            for (int i = open + 1; i <= close && i < Tokens.size(); ++i)
                if (!IsBlank(Tokens[i]))
                    expression += UnescapeString(Tokens[i]);
        } else if (typeName == QLatin1String("ENUM") || typeName == QLatin1String("SET")) {
            QStringList list;
            for (int i = open + 1; i < close; ++i)
                if (!IsBlank(Tokens[i]) && Tokens[i] != QLatin1String(","))
                    list.append(UnescapeString(Tokens[i]));
            items = list.join(QLatin1Char(','));
        } else {
            const int lengthIndex = NextTokenIndex(open, Tokens);
            if (lengthIndex >= 0 && lengthIndex < close) {
                length = Tokens[lengthIndex];
                const int comma = NextTokenIndex(lengthIndex, Tokens);
                if (At(Tokens, comma) == QLatin1String(",")) {
                    const QString precisionText = At(Tokens, NextTokenIndex(comma, Tokens));
                    if (IsInteger(precisionText))
                        precision = IntegerOr(precisionText, 0);
                    else
                        LogMessage(psError,
                                   QStringLiteral("Precision expected but no valid value found for data type \"") + typeName
                                       + QStringLiteral("\"."),
                                   Attribute);
                }
            }
        }
    }

    bool autoNumber = IndexOfToken(QStringLiteral("AUTO_INCREMENT"), Start, Tokens) >= 0
                      || IndexOfToken(QStringLiteral("AUTOINCREMENT"), Start, Tokens) >= 0;
    if (!autoNumber) {
        const int identity = IndexOfToken(QStringLiteral("IDENTITY"), 0, Tokens);
        autoNumber = identity >= 0;
        const int identityOpen = NextTokenIndex(identity, Tokens);
        if (autoNumber && At(Tokens, identityOpen) == QLatin1String("(")) {
            const int seedIndex = NextTokenIndex(identityOpen, Tokens);
            seed = IntegerOr(At(Tokens, seedIndex), seed);
            const int comma = NextTokenIndex(seedIndex, Tokens);
            if (seedIndex >= 0 && At(Tokens, comma) == QLatin1String(","))
                increment = IntegerOr(At(Tokens, NextTokenIndex(comma, Tokens)), increment);
        }
    }
    const int character = IndexOfToken(QStringLiteral("CHARACTER"), 0, Tokens);
    if (const int set = NextTokenIndex(character, Tokens); character >= 0 && At(Tokens, set) == QLatin1String("SET"))
        characterSet = UnescapeString(At(Tokens, NextTokenIndex(set, Tokens)));
    const bool zeroFill = IndexOfToken(QStringLiteral("ZEROFILL"), Start, Tokens) >= 0;
    const bool isUnsigned = IndexOfToken(QStringLiteral("UNSIGNED"), Start, Tokens) >= 0;

    const auto fill = [&](TQVRDataType *Type) {
        Type->SetDataType(typeName);
        Type->SetLength(length);
        Type->SetPrecision(precision);
        Type->SetAutoNumber(autoNumber);
        Type->SetZeroFill(zeroFill);
        Type->SetUnsigned(isUnsigned);
        Type->SetCharacterSet(characterSet);
        Type->SetItems(items);
    };
    if (Attribute) {
        const TQVRDomain *domain = Model ? Model->FindDomainByName(RemoveQualifier(typeName)) : nullptr;
        if (domain) {
            Attribute->SetDomainID(domain->ID);
        } else {
            TQVRDataType *type = Attribute->DataType.get();
            type->SetDataType(typeName);
            type->SetArrayOptions(arrayText);
            fill(type);
            if (typeName == QLatin1String("XML"))
                type->SetExpression(expression);
            if (typeName == QLatin1String("AS")) {
                type->SetExpression(expression);
                type->SetDataType(QStringLiteral("COMPUTEDFIELD"));
            }
            if (autoNumber) {
                type->SetSeed(seed);
                type->SetIncrement(increment);
            }
        }
    }
    if (Domain) {
        fill(Domain->DataType.get());
        if (autoNumber) {
            Domain->DataType->SetSeed(seed);
            Domain->DataType->SetIncrement(increment);
        }
    }
}

void TQVRSQLParser::ParseDefault(int DefaultIndex, TQVRAttribute *Attribute, const QStringList &Tokens, TQVRDomain *Domain)
{
    QString name;
    if (const int constraint = IndexOfToken(QStringLiteral("CONSTRAINT"), 0, Tokens); constraint >= 0) {
        const int nameIndex = NextTokenIndex(constraint, Tokens);
        if (nameIndex >= 0 && Is(Tokens, NextTokenIndex(nameIndex, Tokens), "DEFAULT"))
            name = CleanName(Tokens[nameIndex]);
    }
    if (IndexOfToken(QStringLiteral("NEXTVAL"), DefaultIndex, Tokens) >= 0)
        return;

    int end = int(Tokens.size());
    for (int i = DefaultIndex + 1; i < end; ++i) {
        const bool notNull = Is(Tokens, i, "NOT") && Is(Tokens, NextTokenIndex(i, Tokens), "NULL");
        if (notNull || Is(Tokens, i, "CONSTRAINT") || Is(Tokens, i, "COLLATE") || Is(Tokens, i, "CHARACTER")
            || Is(Tokens, i, "COMMENT"))
            end = i;
    }
    QString value;
    for (int i = DefaultIndex + 1; i < end; ++i)
        value += Tokens[i];
    value = WithoutEnclosingParentheses(WithoutEnclosingParentheses(UnescapeString(value.trimmed())));

    if (Attribute) {
        Attribute->SetDefaultValue(value);
        Attribute->DefaultConstraint->SetNameTemplate(name);
        if (Attribute->GetDefaultValue().isEmpty())
            Attribute->SetDefaultValue(QStringLiteral("''"));
    } else if (Domain) {
        const QString text = UnescapeString(value);
        Domain->SetDefaultValue(text.isEmpty() ? QStringLiteral("''") : text);
    }
}

void TQVRSQLParser::ParsePrimaryKey(TQVREntity *Entity, TQVRAttribute *Attribute, const QStringList &Tokens)
{
    const int primary = IndexOfToken(QStringLiteral("PRIMARY"), 0, Tokens);
    const int key = NextTokenIndex(primary, Tokens);
    if (primary < 0 || !Is(Tokens, key, "KEY"))
        return;

    const int constraint = IndexOfToken(QStringLiteral("CONSTRAINT"), 0, Tokens);
    QString name = CleanName(At(Tokens, NextTokenIndex(constraint, Tokens)));
    if (constraint < 0)
        name.clear();
    if (SameText(name, QStringLiteral("PRIMARY"))) {
        const int second = IndexAfterToken(QStringLiteral("CONSTRAINT"), constraint + 1, Tokens);
        name = second < 0 ? QString() : CleanName(Tokens[second]);
    }
    QString clustering;
    if (const int after = NextTokenIndex(key, Tokens); Is(Tokens, after, "CLUSTERED") || Is(Tokens, after, "NONCLUSTERED"))
        clustering = UpperCase(Tokens[after]);

    if (Attribute) {
        Entity->PKConstraint->SetNameTemplate(name);
        Attribute->SetPrimaryKey(true);
        return;
    }
    const QStringList columns = ListAfter(*this, Tokens, IndexOfToken(QStringLiteral("("), key, Tokens));
    if (columns.isEmpty()) {
        LogMessage(psError, QStringLiteral("Primary Key columns not found for Primary Key constraint \"") + name
                                + QStringLiteral("\"."),
                   Entity);
        return;
    }
    for (const QString &column : columns)
        if (TQVRAttribute *attribute = FindAttribute(Entity, column))
            attribute->SetPrimaryKey(true);
    Entity->PKConstraint->SetNameTemplate(name);
    Entity->PKConstraint->PKClustering = clustering;
}

void TQVRSQLParser::ParseUniqueConstraint(TQVREntity *Entity, TQVRAttribute *Attribute, const QStringList &Tokens)
{
    const int unique = IndexOfToken(QStringLiteral("UNIQUE"), 0, Tokens);
    if (!OptionOn(RevEngUniqueConstraints) || unique < 0 || IndexOfToken(QStringLiteral("INDEX"), unique, Tokens) >= 0
        || IndexOfToken(QStringLiteral("KEY"), unique, Tokens) >= 0)
        return;

    const QString name = CleanName(At(Tokens, IndexAfterToken(QStringLiteral("CONSTRAINT"), 0, Tokens)));
    QList<TQVRAttribute *> attributes;
    if (Attribute) {
        attributes.append(Attribute);
    } else {
        const int open = IndexOfToken(QStringLiteral("("), unique, Tokens);
        if (NextTokenIndex(unique, Tokens) < 0 || open < 0) {
            LogMessage(psError, QStringLiteral("Invalid UNIQUE table constraint (\"") + name
                                    + QStringLiteral("\"). Constraint contains no columns."),
                       Entity);
            return;
        }
        const QStringList columns = ListAfter(*this, Tokens, open);
        if (columns.isEmpty())
            return;
        for (const QString &column : columns)
            if (TQVRAttribute *attribute = FindAttribute(Entity, column))
                attributes.append(attribute);
    }
    TQVRConstraint *constraint = Entity->AddConstraint(ctUnique, clTableConstraint);
    constraint->SetNameTemplate(name);
    for (const TQVRAttribute *attribute : attributes)
        constraint->AttributeIDs.AddAttribute(attribute);
}

void TQVRSQLParser::ParseCheckConstraint(TQVREntity *Entity, TQVRAttribute *Attribute, const QStringList &Tokens,
                                         TQVRDomain *Domain)
{
    if (!OptionOn(RevEngCheckConstraints))
        return;
    const int check = IndexOfToken(QStringLiteral("CHECK"), 0, Tokens);
    if (check < 0)
        return;
    int start = NextTokenIndex(check, Tokens);
    int before = check - 1;
    while (before >= 0 && IsBlank(Tokens[before]))
        --before;
    if (Is(Tokens, before, "WITH"))
        start = IndexAfterToken(QStringLiteral("CHECK"), check + 1, Tokens);

    const QString name = CleanName(At(Tokens, IndexAfterToken(QStringLiteral("CONSTRAINT"), 0, Tokens)));
    QString expression;
    if (At(Tokens, start) == QLatin1String("(")) {
        int close = MatchingClose(Tokens, start);
        if (close < 0)
            close = int(Tokens.size());
        for (int i = std::max(NextNonBlankToken(start + 1, Tokens), 0); i < close && i > start; ++i)
            expression += Tokens[i];
        expression = WithoutEnclosingParentheses(UnescapeString(expression));
    }

    if (Attribute) {
        if (!name.isEmpty())
            Attribute->CheckConstraint->SetNameTemplate(name);
        Attribute->CheckConstraint->Value = expression;
    } else if (Domain) {
        Domain->SetCheck(expression);
    } else if (!expression.isEmpty()) {
        TQVRConstraint *constraint = Entity->AddConstraint(ctCheck, clTableConstraint);
        constraint->SetNameTemplate(name);
        constraint->Value = expression;
    }
}

void TQVRSQLParser::ParseForeignKey(TQVREntity *Entity, TQVRAttribute *Attribute, bool Deferring, const QStringList &Tokens)
{
    const int references = IndexOfToken(QStringLiteral("REFERENCES"), 0, Tokens);
    if (!OptionOn(RevEngRelationships) || references < 0)
        return;

    const int constraint = IndexOfToken(QStringLiteral("CONSTRAINT"), 0, Tokens);
    const int nameIndex = NextTokenIndex(constraint, Tokens);
    QString name = constraint < 0 ? QString() : CleanName(At(Tokens, nameIndex));
    if (constraint >= 0 && At(Tokens, nameIndex) == QLatin1String("("))
        name = CleanName(At(Tokens, IndexAfterToken(QStringLiteral("CONSTRAINT"), constraint + 1, Tokens)));

    const int parentIndex = NextTokenIndex(references, Tokens);
    const QString parentName = CleanName(At(Tokens, parentIndex));
    TQVREntity *parent = parentName.isEmpty() ? nullptr : FindTable(parentName);
    if (!parent) {
        // A statement cut after REFERENCES names no table that could ever turn up later.
        if (Deferring && !parentName.isEmpty()) {
            PendingForeignKeys.append(Entity->GetQualifiedName());
            PendingForeignKeyTokens.append(Tokens);
        } else {
            LogMessage(psError, QStringLiteral("Invalid relationship \"") + name + QStringLiteral("\". Parent entity (\"")
                                    + parentName + QStringLiteral("\") not found."),
                       Entity);
        }
        return;
    }

    const int parentOpen = NextTokenIndex(parentIndex, Tokens);
    QStringList parentColumns;
    if (At(Tokens, parentOpen) == QLatin1String("("))
        parentColumns = ListAfter(*this, Tokens, parentOpen);
    if (parentColumns.isEmpty()) {
        for (TQVRNamedObject *O : *parent->Attributes)
            if (static_cast<TQVRAttribute *>(O)->IsPrimaryKey())
                parentColumns.append(O->GetName());
    }
    QStringList childColumns;
    if (Attribute) {
        childColumns.append(Attribute->GetName());
    } else {
        const int key = NextTokenIndex(IndexOfToken(QStringLiteral("FOREIGN"), 0, Tokens), Tokens);
        const int open = NextTokenIndex(key, Tokens);
        if (IndexOfToken(QStringLiteral("FOREIGN"), 0, Tokens) >= 0 && Is(Tokens, key, "KEY")
            && At(Tokens, open) == QLatin1String("("))
            childColumns = ListAfter(*this, Tokens, open);
    }
    if (parentColumns.size() != childColumns.size()) {
        LogMessage(psError, QStringLiteral("Invalid relationship \"") + name + QStringLiteral("\" between \"") + parentName
                                + QStringLiteral("\" and \"") + Entity->GetName()
                                + QStringLiteral("\". Number of parent columns and child columns differ."),
                   Entity);
        return;
    }

    const TRefIntAction start = ForMySQL() ? riaRestrict : riaNone;
    auto *relationship = static_cast<TQVRRelationship *>(Model->AddObject(&TQVRRelationship::ClassInfo, true));
    relationship->SetParentObjectID(parent->ID);
    relationship->SetChildObjectID(Entity->ID);
    relationship->UpdateRule = RuleAfter(Tokens, "UPDATE", start);
    relationship->DeleteRule = RuleAfter(Tokens, "DELETE", start);
    if (!name.isEmpty())
        relationship->SetNameTemplate(name);
    relationship->FKConstraint->SetNameTemplate(name);
    DoObjectAdded(relationship);
    for (int i = 0; i < childColumns.size(); ++i) {
        const TQVRAttribute *child = FindAttribute(Entity, childColumns[i]);
        const TQVRAttribute *key = FindAttribute(parent, parentColumns[i]);
        if (child && key)
            relationship->AddPair(key->ID, child->ID);
    }
}

void TQVRSQLParser::ParseIndex(TQVREntity *Entity, const QStringList &Tokens)
{
    if (!OptionOn(RevEngIndexes) || IndexOfToken(QStringLiteral("PRIMARY"), 0, Tokens) >= 0
        || IndexOfToken(QStringLiteral("FOREIGN"), 0, Tokens) >= 0)
        return;
    int keyword = -1;
    for (const char *word : {"INDEX", "KEY", "FULLTEXT"})
        if (keyword < 0)
            keyword = IndexOfToken(QLatin1String(word), 0, Tokens);
    if (keyword < 0)
        return;

    int nameIndex = NextTokenIndex(keyword, Tokens);
    if (Is(Tokens, nameIndex, "IF"))
        if (const int exists = IndexAfterToken(QStringLiteral("EXISTS"), nameIndex, Tokens); exists >= 0)
            nameIndex = exists;
    const QString indexName = At(Tokens, nameIndex) == QLatin1String("(") ? QString() : CleanName(At(Tokens, nameIndex));

    QString tableName;
    if (Entity) {
        tableName = Entity->GetName();
    } else {
        const int on = IndexAfterToken(QStringLiteral("ON"), 0, Tokens);
        if (on < 0) {
            LogMessage(psError, QStringLiteral("Table in index \"") + indexName + QStringLiteral("\" not defined."), nullptr);
            return;
        }
        tableName = CleanName(Tokens[on]);
    }

    const bool unique = IndexOfToken(QStringLiteral("UNIQUE"), 0, Tokens) >= 0;
    QString clustering;
    if (Model && !Model->DatabaseSettings->idxclusteringList.isEmpty()) {
        if (IndexOfToken(QStringLiteral("NONCLUSTERED"), 0, Tokens) >= 0)
            clustering = QStringLiteral("NONCLUSTERED");
        else if (IndexOfToken(QStringLiteral("CLUSTERED"), 0, Tokens) >= 0)
            clustering = QStringLiteral("CLUSTERED");
    }
    QString sortOption;
    if (IndexOfToken(QStringLiteral("ASC"), 0, Tokens) >= 0)
        sortOption = QStringLiteral("ASC");
    else if (IndexOfToken(QStringLiteral("DESC"), 0, Tokens) >= 0)
        sortOption = QStringLiteral("DESC");

    const int open = IndexOfToken(QStringLiteral("("), 0, Tokens);
    const QStringList columns = ListAfter(*this, Tokens, open);
    if (columns.isEmpty()) {
        LogMessage(psError, QStringLiteral("Index columns for index \"") + indexName + QStringLiteral("\" not found."), Entity);
        return;
    }
    QString options;
    const int close = IndexOfToken(QStringLiteral(")"), open, Tokens);
    const int last = LastContentToken(Tokens);
    for (int i = close + 1; close >= 0 && i <= last; ++i)
        options += Tokens[i].isEmpty() ? LineBreak : UnescapeString(Tokens[i]);
    options = options.trimmed();

    TQVREntity *table = Model ? FindTable(tableName) : nullptr;
    if (!table) {
        LogMessage(psError, QStringLiteral("Invalid index \"") + indexName + QStringLiteral("\". Table \"") + tableName
                                + QStringLiteral("\" not found in list of tables."),
                   Entity);
        return;
    }
    auto *index = static_cast<TQVRIndex *>(table->AddChild(&TQVRIndex::ClassInfo, true));
    index->SetNameTemplate(RemoveQualifier(indexName));
    DoObjectAdded(index);
    if (unique)
        index->IndexType = QStringLiteral("UNIQUE");
    if (!clustering.isEmpty())
        index->Clustering = clustering;
    if (IndexOfToken(QStringLiteral("FULLTEXT"), 0, Tokens) >= 0)
        index->IndexType = QStringLiteral("FULLTEXT");
    index->SortOption = sortOption;
    for (const QString &column : columns)
        if (const TQVRAttribute *attribute = FindAttribute(table, column))
            index->AddColumn(attribute);
    index->IndexOptions = options;
    LogMessage(psInfo, QStringLiteral("Index \"") + indexName + QStringLiteral("\" successfully imported."), index);
}
