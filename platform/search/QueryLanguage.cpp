/*
 * Turns the text of a saved-search query into a tree of nodes and evaluates that tree against the
 * attributes of one file. The parser descends from "||" through "&&" to single comparisons,
 * prepares each pattern once and turns $time values into fixed numbers. It also notes each
 * attribute it meets in a bit mask, from which a caller learns through uses() what to fill in
 * before calling matches(). An attribute that is not filled in makes its comparison false. After
 * parsing, the tree is only read.
 */
#include "platform/search/QueryLanguage.h"

#include <QHash>
#include <QTimeZone>

#include <vector>

namespace platform {

namespace {

const QDateTime &referenceDate()
{
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return date;
}

// Each attribute takes one bit of a 32-bit mask, so the enum's values must stay below 32.
quint32 bit(QueryAttribute a) { return 1u << static_cast<int>(a); }

enum class Op { Eq, Ne, Lt, Gt, Le, Ge };

// Set by the letters c, d and w in a query: ignore case, ignore accents, match whole words.
struct Modifiers {
    bool caseless = false;
    bool diacriticless = false;
    bool words = false;
};

// Numeric attributes compare with number, the others with text. number stays empty when the text
// does not read as a number, and a numeric comparison is then false.
struct Value {
    QString text;
    std::optional<double> number;
};

// Both sides of a comparison must pass through here with the same modifiers, or they could not
// meet. With c and d, "Élan" becomes "elan".
QString prepared(const QString &s, const Modifiers &m)
{
    QString out = s;
    if (m.diacriticless) {
        // Decomposition splits an accented letter into its base letter and a combining mark, and
        // the loop drops the mark.
        const QString decomposed = out.normalized(QString::NormalizationForm_D);
        out.clear();
        out.reserve(decomposed.size());
        for (QChar c : decomposed)
            if (c.category() != QChar::Mark_NonSpacing)
                out.append(c);
    }
    if (m.caseless)
        out = out.toCaseFolded();
    return out;
}

bool isWordChar(QChar c) { return c.isLetterOrNumber(); }

// Word starts and ends of the text, a camel-case break counting as both.
void wordBounds(const QString &t, std::vector<qsizetype> *starts, std::vector<qsizetype> *ends)
{
    // Keeps the work in stringEquals() bounded for long texts: at most 64 starts times 64 ends are
    // tried.
    constexpr size_t cap = 64;
    // For "myFile2 old" the starts are 0, 2 and 8 and the ends 2, 7 and 11. An end is the position
    // after the word's last character.
    for (qsizetype i = 0; i < t.size(); ++i) {
        const bool w = isWordChar(t[i]);
        const bool prevW = i > 0 && isWordChar(t[i - 1]);
        const bool camel = i > 0 && t[i].isUpper() && t[i - 1].isLower();
        if (w && (!prevW || camel) && starts->size() < cap)
            starts->push_back(i);
        const bool nextW = i + 1 < t.size() && isWordChar(t[i + 1]);
        const bool camelNext = i + 1 < t.size() && t[i + 1].isUpper() && t[i].isLower();
        if (w && (!nextW || camelNext) && ends->size() < cap)
            ends->push_back(i + 1);
    }
}

// The pattern comes prepared. The value comes prepared too unless m.words is set; then it comes as
// it is and is prepared here.
bool stringEquals(const QString &pattern, const QString &value, const Modifiers &m)
{
    if (!m.words)
        return wildcardMatch(pattern, value);
    // The original value's case marks the camel-case breaks; the prepared one is compared.
    std::vector<qsizetype> starts, ends;
    wordBounds(value, &starts, &ends);
    const QString v = prepared(value, m);
    if (v.size() != value.size())   // decomposition changed the length: words over the whole
        return wildcardMatch(pattern, v);
    // A trailing star may swallow the rest of the text, so only the start has to lie on a word and
    // the ends need no trying.
    const bool openEnd = pattern.endsWith(QLatin1Char('*'));
    for (qsizetype s : starts) {
        if (openEnd) {
            if (wildcardMatch(pattern, QStringView(v).mid(s)))
                return true;
            continue;
        }
        // A match may span several words. In "myFile2 old" with c and w, "file2" fits 2 to 7 and
        // "file2 old" fits 2 to 11, but "file" fits no pair.
        for (qsizetype e : ends)
            if (e > s && wildcardMatch(pattern, QStringView(v).mid(s, e - s)))
                return true;
    }
    return false;
}

// c is an order as QString::compare gives it: negative, zero or positive.
bool compareOrder(int c, Op op)
{
    switch (op) {
    case Op::Eq: return c == 0;
    case Op::Ne: return c != 0;
    case Op::Lt: return c < 0;
    case Op::Gt: return c > 0;
    case Op::Le: return c <= 0;
    case Op::Ge: return c >= 0;
    }
    return false;
}

// The string values of an attribute; empty when the file lacks it.
QStringList stringValues(QueryAttribute a, const FileAttributes &f)
{
    switch (a) {
    case QueryAttribute::AnyAttribute: return {f.displayName, f.name};
    case QueryAttribute::FSName: return {f.name};
    case QueryAttribute::DisplayName: return {f.displayName};
    case QueryAttribute::Path: return {f.path};
    case QueryAttribute::ContentType: return f.contentType.isEmpty() ? QStringList() : QStringList{f.contentType};
    case QueryAttribute::ContentTypeTree: return f.contentTypeTree;
    case QueryAttribute::Kind: return f.kind.isEmpty() ? QStringList() : QStringList{f.kind};
    // An attribute without strings here, such as UserTags, TextContent or an unknown name, acts
    // like one the file lacks.
    default: return {};
    }
}

std::optional<double> numberValue(QueryAttribute a, const FileAttributes &f)
{
    switch (a) {
    case QueryAttribute::FSSize: return f.size ? std::optional<double>(double(*f.size)) : std::nullopt;
    case QueryAttribute::ContentChangeDate: return f.contentChangeDate;
    case QueryAttribute::CreationDate: return f.creationDate;
    case QueryAttribute::LastUsedDate: return f.lastUsedDate;
    case QueryAttribute::FSLabel: return f.label ? std::optional<double>(*f.label) : std::nullopt;
    default: return std::nullopt;
    }
}

// Must name the same attributes as numberValue(). One missing here would be compared as a string,
// for which stringValues() has nothing.
bool isNumeric(QueryAttribute a)
{
    switch (a) {
    case QueryAttribute::FSSize:
    case QueryAttribute::ContentChangeDate:
    case QueryAttribute::CreationDate:
    case QueryAttribute::LastUsedDate:
    case QueryAttribute::FSLabel:
        return true;
    default:
        return false;
    }
}

} // namespace

// Stands outside the unnamed namespace because QueryExpression's constructor takes it. eval() is
// const, and nodes must keep no state while evaluating, since MetadataQuery evaluates them on its
// worker thread.
class QueryNode {
public:
    virtual ~QueryNode() = default;
    virtual bool eval(const FileAttributes &f) const = 0;
};

namespace {

struct ConstNode : QueryNode {
    bool value;
    explicit ConstNode(bool v) : value(v) {}
    bool eval(const FileAttributes &) const override { return value; }
};

// Negating is not the same as "!=" when the attribute is missing: a != "x" is then false, while
// !(a == "x") is true.
struct NotNode : QueryNode {
    std::unique_ptr<QueryNode> child;
    bool eval(const FileAttributes &f) const override { return !child->eval(f); }
};

struct JoinNode : QueryNode {
    bool isAnd = true;
    std::vector<std::unique_ptr<QueryNode>> children;
    bool eval(const FileAttributes &f) const override
    {
        // One loop serves both kinds, as it stops at the first child that decides the result: a
        // false one for "and", which gives false, or a true one for "or", which gives true.
        for (const auto &c : children)
            if (c->eval(f) != isAnd)
                return !isAnd;
        return isAnd;
    }
};

struct CompareNode : QueryNode {
    QueryAttribute attr = QueryAttribute::Unknown;
    Op op = Op::Eq;
    Value value;
    Modifiers mods;
    QString pattern;   // the value prepared for the modifiers

    bool eval(const FileAttributes &f) const override
    {
        if (isNumeric(attr)) {
            const auto v = numberValue(attr, f);
            // A missing value fails each operator, "!=" included.
            if (!v || !value.number)
                return false;
            // Reduced to -1, 0 or 1 so that numbers and strings share compareOrder().
            return compareOrder(*v < *value.number ? -1 : (*v > *value.number ? 1 : 0), op);
        }
        const QStringList values = stringValues(attr, f);
        if (values.isEmpty())
            return false;
        if (op == Op::Eq || op == Op::Ne) {
            // "!=" means that no value equals the pattern, not that some value differs. For "*"
            // both the display name and the file name must differ.
            bool any = false;
            // With w the raw value is handed over, because its capitals mark word breaks;
            // stringEquals() prepares it later.
            for (const QString &v : values)
                if (stringEquals(pattern, mods.words ? v : prepared(v, mods), mods)) {
                    any = true;
                    break;
                }
            return op == Op::Eq ? any : !any;
        }
        // For an order, one fitting value is enough, and a star in the pattern is an ordinary
        // character.
        for (const QString &v : values)
            if (compareOrder(prepared(v, mods).compare(pattern), op))
                return true;
        return false;
    }
};

// Both ends belong to the range: InRange(kMDItemFSSize, 10, 20) accepts 10 and 20. Strings are
// compared as they stand, without modifiers.
struct RangeNode : QueryNode {
    QueryAttribute attr = QueryAttribute::Unknown;
    Value low, high;
    bool eval(const FileAttributes &f) const override
    {
        if (isNumeric(attr)) {
            const auto v = numberValue(attr, f);
            return v && low.number && high.number && *v >= *low.number && *v <= *high.number;
        }
        for (const QString &v : stringValues(attr, f))
            if (v.compare(low.text) >= 0 && v.compare(high.text) <= 0)
                return true;
        return false;
    }
};

// A recursive descent over the text, with pos_ moving only forward. "&&" binds tighter than "||",
// so a || b && c reads as a || (b && c). A method that gives up calls fail() and returns nothing,
// and its callers pass the empty result up.
class Parser {
public:
    Parser(const QString &text, const QueryExpression::Clock &clock) : t_(text), clock_(clock) {}

    std::unique_ptr<QueryNode> parseAll(QString *error)
    {
        auto node = parseOr();
        skipSpace();
        // A complete expression followed by more text, such as a stray ")", is an error, not a
        // shorter query.
        if (node && pos_ < t_.size())
            fail(QStringLiteral("unexpected text at %1").arg(pos_));
        // Each path to a null node has set error_ first, so this test covers all failures, the
        // leftover text included.
        if (!error_.isEmpty()) {
            if (error)
                *error = error_;
            return nullptr;
        }
        return node;
    }
    quint32 used() const { return used_; }

private:
    static constexpr int maxDepth = 200;

    void fail(const QString &why)
    {
        // The first reason is kept because it is nearest to the cause. parseRange() relies on
        // this: it reports a bad InRange even after parseValue() has given a closer reason.
        if (error_.isEmpty())
            error_ = why;
    }
    bool failed() const { return !error_.isEmpty(); }
    void skipSpace()
    {
        while (pos_ < t_.size() && t_[pos_].isSpace())
            ++pos_;
    }
    bool take(QLatin1StringView s)
    {
        // Blanks are skipped even when s does not follow, which does no harm because they mean
        // nothing between tokens.
        skipSpace();
        if (QStringView(t_).mid(pos_).startsWith(s)) {
            pos_ += s.size();
            return true;
        }
        return false;
    }
    QChar peek() const { return pos_ < t_.size() ? t_[pos_] : QChar(); }

    // A single operand is returned as it is, so a JoinNode has at least two children, and a || b
    // || c becomes one node with three.
    std::unique_ptr<QueryNode> parseOr()
    {
        auto first = parseAnd();
        if (!first || !take(QLatin1StringView("||")))
            return first;
        auto join = std::make_unique<JoinNode>();
        join->isAnd = false;
        join->children.push_back(std::move(first));
        do {
            auto next = parseAnd();
            if (!next)
                return nullptr;
            join->children.push_back(std::move(next));
        } while (take(QLatin1StringView("||")));
        return join;
    }

    std::unique_ptr<QueryNode> parseAnd()
    {
        auto first = parseUnary();
        if (!first || !take(QLatin1StringView("&&")))
            return first;
        // isAnd keeps its default of true here.
        auto join = std::make_unique<JoinNode>();
        join->children.push_back(std::move(first));
        do {
            auto next = parseUnary();
            if (!next)
                return nullptr;
            join->children.push_back(std::move(next));
        } while (take(QLatin1StringView("&&")));
        return join;
    }

    std::unique_ptr<QueryNode> parseUnary()
    {
        // Both "!" and "(" come back through here, so this bounds the recursion of parsing, and
        // with it that of evaluating and destroying the tree. The 201st level fails. depth_ is not
        // taken back then, as the failure ends the parse.
        if (++depth_ > maxDepth) {
            fail(QStringLiteral("nested too deeply"));
            return nullptr;
        }
        auto node = parseUnaryInner();
        --depth_;
        return node;
    }

    std::unique_ptr<QueryNode> parseUnaryInner()
    {
        skipSpace();
        // A "!=" in this place has no left side; it is left alone and ends as a missing
        // comparison.
        if (peek() == QLatin1Char('!') && !QStringView(t_).mid(pos_).startsWith(u"!=")) {
            ++pos_;
            // Only the next operand is negated: !a && b reads as (!a) && b.
            auto child = parseUnary();
            if (!child)
                return nullptr;
            auto node = std::make_unique<NotNode>();
            node->child = std::move(child);
            return node;
        }
        if (peek() == QLatin1Char('(')) {
            ++pos_;
            auto inner = parseOr();
            if (!inner)
                return nullptr;
            if (!take(QLatin1StringView(")"))) {
                fail(QStringLiteral("missing ')' at %1").arg(pos_));
                return nullptr;
            }
            return inner;
        }
        const QString word = attributeName();
        if (word.isEmpty()) {
            fail(QStringLiteral("expected a comparison at %1").arg(pos_));
            return nullptr;
        }
        skipSpace();
        // Without the parenthesis, InRange is taken as an ordinary attribute name.
        if (word == QLatin1String("InRange") && peek() == QLatin1Char('('))
            return parseRange();
        const auto op = parseOp();
        if (!op) {
            // The constants are recognised only when no operator follows; otherwise the word is
            // the left side of a comparison.
            if (word == QLatin1String("true") || word == QLatin1String("false"))
                return std::make_unique<ConstNode>(word == QLatin1String("true"));
            fail(QStringLiteral("expected an operator at %1").arg(pos_));
            return nullptr;
        }
        auto node = std::make_unique<CompareNode>();
        // An unknown name is no error: it becomes Unknown, which has no values, so the comparison
        // is false for each file.
        node->attr = queryAttributeNamed(word);
        used_ |= bit(node->attr);
        node->op = *op;
        skipSpace();
        if (peek() == QLatin1Char('[')) {
            const qsizetype close = t_.indexOf(QLatin1Char(']'), pos_);
            if (close < 0) {
                fail(QStringLiteral("missing ']' at %1").arg(pos_));
                return nullptr;
            }
            // Modifiers may stand between operator and value, as in ==[cd] "x", or right after the
            // closing quote. Both places add to the same set.
            addModifiers(QStringView(t_).mid(pos_ + 1, close - pos_ - 1), &node->mods);
            pos_ = close + 1;
        }
        auto value = parseValue(&node->mods);
        if (!value)
            return nullptr;
        node->value = *value;
        // This must follow parseValue(), which may still add modifiers. Preparing the pattern here
        // saves doing it for each file.
        node->pattern = prepared(value->text, node->mods);
        return node;
    }

    std::unique_ptr<QueryNode> parseRange()
    {
        // The caller has seen the "(" but not consumed it.
        ++pos_;
        auto node = std::make_unique<RangeNode>();
        const QString attr = attributeName();
        node->attr = queryAttributeNamed(attr);
        used_ |= bit(node->attr);
        // parseValue() needs a place for letters after a quote; a range does not use them.
        Modifiers none;
        if (attr.isEmpty() || !take(QLatin1StringView(","))) {
            fail(QStringLiteral("bad InRange at %1").arg(pos_));
            return nullptr;
        }
        auto low = parseValue(&none);
        if (!low || !take(QLatin1StringView(","))) {
            fail(QStringLiteral("bad InRange at %1").arg(pos_));
            return nullptr;
        }
        auto high = parseValue(&none);
        if (!high || !take(QLatin1StringView(")"))) {
            fail(QStringLiteral("bad InRange at %1").arg(pos_));
            return nullptr;
        }
        node->low = *low;
        node->high = *high;
        return node;
    }

    QString attributeName()
    {
        skipSpace();
        // A run of stars is taken whole, so "**" is a single name and not "*" followed by leftover
        // text.
        if (peek() == QLatin1Char('*')) {
            const qsizetype start = pos_;
            while (peek() == QLatin1Char('*'))
                ++pos_;
            return t_.mid(start, pos_ - start);
        }
        const qsizetype start = pos_;
        while (pos_ < t_.size() && (t_[pos_].isLetterOrNumber() || t_[pos_] == QLatin1Char('_')
                                    || t_[pos_] == QLatin1Char(':') || t_[pos_] == QLatin1Char('.')))
            ++pos_;
        // Empty when no name starts here, which both callers turn into an error.
        return t_.mid(start, pos_ - start);
    }

    std::optional<Op> parseOp()
    {
        skipSpace();
        // Two-character operators are tried before their first characters. If "<" came first,
        // "<=5" would leave "=5" as the value.
        if (take(QLatin1StringView("=="))) return Op::Eq;
        if (take(QLatin1StringView("!="))) return Op::Ne;
        if (take(QLatin1StringView("<="))) return Op::Le;
        if (take(QLatin1StringView(">="))) return Op::Ge;
        if (take(QLatin1StringView("="))) return Op::Eq;
        if (take(QLatin1StringView("<"))) return Op::Lt;
        if (take(QLatin1StringView(">"))) return Op::Gt;
        return std::nullopt;
    }

    static void addModifiers(QStringView letters, Modifiers *m)
    {
        // Letters other than these three are ignored, and a modifier once set is not cleared.
        for (QChar c : letters) {
            if (c == QLatin1Char('c')) m->caseless = true;
            else if (c == QLatin1Char('d')) m->diacriticless = true;
            else if (c == QLatin1Char('w')) m->words = true;
        }
    }

    std::optional<Value> parseValue(Modifiers *mods)
    {
        skipSpace();
        Value v;
        const QChar q = peek();
        if (q == QLatin1Char('"') || q == QLatin1Char('\'')) {
            ++pos_;
            bool closed = false;
            while (pos_ < t_.size()) {
                QChar c = t_[pos_++];
                // The character after a backslash is taken as it is, so \" does not end the string
                // and \n is just the letter n.
                if (c == QLatin1Char('\\') && pos_ < t_.size()) {
                    v.text.append(t_[pos_++]);
                } else if (c == q) {
                    closed = true;
                    break;
                } else {
                    v.text.append(c);
                }
            }
            if (!closed) {
                fail(QStringLiteral("unterminated string"));
                return std::nullopt;
            }
            // Letters directly behind the quote are modifiers, as in "report*"cd; a blank in
            // between ends this.
            const qsizetype start = pos_;
            while (pos_ < t_.size() && t_[pos_].isLetter())
                ++pos_;
            addModifiers(QStringView(t_).mid(start, pos_ - start), mods);
        } else if (QStringView(t_).mid(pos_).startsWith(u"$time.")) {
            // Steps over "$time.", which is six characters long.
            pos_ += 6;
            return parseTime();
        } else {
            const qsizetype start = pos_;
            // A bare value ends where the surrounding syntax goes on, so InRange(a,10,20) yields
            // 10 and 20, and size>5&&b stops after the 5.
            while (pos_ < t_.size() && !t_[pos_].isSpace() && t_[pos_] != QLatin1Char(')')
                   && t_[pos_] != QLatin1Char(',') && t_[pos_] != QLatin1Char('&')
                   && t_[pos_] != QLatin1Char('|') && t_[pos_] != QLatin1Char('('))
                ++pos_;
            v.text = t_.mid(start, pos_ - start);
            if (v.text.isEmpty()) {
                fail(QStringLiteral("expected a value at %1").arg(pos_));
                return std::nullopt;
            }
        }
        // Quoted text is tried as well, so a size can be compared with "100" as with 100. The text
        // is kept for string attributes.
        bool ok = false;
        const double n = v.text.toDouble(&ok);
        if (ok)
            v.number = n;
        return v;
    }

    std::optional<Value> parseTime()
    {
        const qsizetype start = pos_;
        while (pos_ < t_.size() && (t_[pos_].isLetter() || t_[pos_] == QLatin1Char('_')))
            ++pos_;
        const QString name = t_.mid(start, pos_ - start);
        QString arg;
        if (peek() == QLatin1Char('(')) {
            const qsizetype close = t_.indexOf(QLatin1Char(')'), pos_);
            if (close < 0) {
                fail(QStringLiteral("missing ')' in $time"));
                return std::nullopt;
            }
            arg = t_.mid(pos_ + 1, close - pos_ - 1).trimmed();
            pos_ = close + 1;
        }
        // The time is read during parsing and the result stored as a number, so later evaluations
        // compare with that same moment. A caller's clock replaces the system's.
        const QDateTime now = clock_ ? clock_() : QDateTime::currentDateTime();
        std::optional<QDateTime> when;
        if (name == QLatin1String("iso")) {
            const QDateTime d = QDateTime::fromString(arg, Qt::ISODate);
            if (d.isValid())
                when = d;
        } else {
            bool ok = true;
            // Without an argument the offset is 0, so $time.today and $time.today(0) are the same.
            const qint64 n = arg.isEmpty() ? 0 : arg.toLongLong(&ok);
            if (!ok) {
                fail(QStringLiteral("bad $time offset"));
                return std::nullopt;
            }
            // Midnight is taken in the time zone of now, so days begin where the clock says they
            // do.
            const QDateTime today = QDateTime(now.date(), QTime(0, 0), now.timeZone());
            // Weeks start on Monday.
            const QDateTime week = today.addDays(1 - now.date().dayOfWeek());
            // Months and years are counted from their first day, so adding months never meets a
            // day that the target month lacks.
            const QDateTime month = QDateTime(QDate(now.date().year(), now.date().month(), 1), QTime(0, 0), now.timeZone());
            const QDateTime year = QDateTime(QDate(now.date().year(), 1, 1), QTime(0, 0), now.timeZone());
            // The offset counts in the unit of the name: seconds for now, otherwise days, weeks,
            // months or years. On Wednesday the 15th, this_week is Monday the 13th and
            // this_week(-1) Monday the 6th; next_month is the 1st of the month after.
            if (name == QLatin1String("now")) when = now.addSecs(n);
            else if (name == QLatin1String("today")) when = today.addDays(n);
            else if (name == QLatin1String("yesterday")) when = today.addDays(n - 1);
            else if (name == QLatin1String("tomorrow")) when = today.addDays(n + 1);
            else if (name == QLatin1String("this_week")) when = week.addDays(7 * n);
            else if (name == QLatin1String("next_week")) when = week.addDays(7 * (n + 1));
            else if (name == QLatin1String("this_month")) when = month.addMonths(int(n));
            else if (name == QLatin1String("next_month")) when = month.addMonths(int(n) + 1);
            else if (name == QLatin1String("this_year")) when = year.addYears(int(n));
            else if (name == QLatin1String("next_year")) when = year.addYears(int(n) + 1);
        }
        if (!when) {
            fail(QStringLiteral("unknown $time.%1").arg(name));
            return std::nullopt;
        }
        Value v;
        // Dates are compared through the number; the ISO text serves comparisons with string
        // attributes.
        v.number = secondsSinceReferenceDate(*when);
        v.text = when->toString(Qt::ISODate);
        return v;
    }

    // The text and the clock are held by reference and must outlive the parser.
    const QString &t_;
    const QueryExpression::Clock &clock_;
    qsizetype pos_ = 0;
    int depth_ = 0;
    quint32 used_ = 0;
    QString error_;
};

} // namespace

// Names are matched exactly, case included. Several names may share one attribute, as the content
// and file system forms of the two dates do.
QueryAttribute queryAttributeNamed(const QString &name)
{
    static const QHash<QString, QueryAttribute> names = {
        {QStringLiteral("*"), QueryAttribute::AnyAttribute},
        {QStringLiteral("**"), QueryAttribute::AnyAttribute},
        {QStringLiteral("kMDItemFSName"), QueryAttribute::FSName},
        {QStringLiteral("kMDItemDisplayName"), QueryAttribute::DisplayName},
        {QStringLiteral("kMDItemPath"), QueryAttribute::Path},
        {QStringLiteral("kMDItemFSSize"), QueryAttribute::FSSize},
        {QStringLiteral("kMDItemFSContentChangeDate"), QueryAttribute::ContentChangeDate},
        {QStringLiteral("kMDItemContentModificationDate"), QueryAttribute::ContentChangeDate},
        {QStringLiteral("kMDItemFSCreationDate"), QueryAttribute::CreationDate},
        {QStringLiteral("kMDItemContentCreationDate"), QueryAttribute::CreationDate},
        {QStringLiteral("kMDItemLastUsedDate"), QueryAttribute::LastUsedDate},
        {QStringLiteral("kMDItemContentType"), QueryAttribute::ContentType},
        {QStringLiteral("kMDItemContentTypeTree"), QueryAttribute::ContentTypeTree},
        {QStringLiteral("kMDItemKind"), QueryAttribute::Kind},
        {QStringLiteral("kMDItemUserTags"), QueryAttribute::UserTags},
        {QStringLiteral("kMDItemFSLabel"), QueryAttribute::FSLabel},
        {QStringLiteral("kMDItemTextContent"), QueryAttribute::TextContent},
        {QStringLiteral("_kMDItemGroupId"), QueryAttribute::GroupId},
    };
    return names.value(name, QueryAttribute::Unknown);
}

double secondsSinceReferenceDate(const QDateTime &date)
{
    // Negative for dates before 2001, and exact to the millisecond. The time zone of the argument
    // does not matter, since both are compared as instants.
    return double(referenceDate().msecsTo(date)) / 1000.0;
}

// The star stands for any run of characters, an empty one included; everything else must match
// exactly. Without a star the whole text must be equal.
bool wildcardMatch(QStringView pattern, QStringView text)
{
    const qsizetype firstStar = pattern.indexOf(QLatin1Char('*'));
    if (firstStar < 0)
        return pattern == text;
    const QStringView head = pattern.left(firstStar);
    if (!text.startsWith(head))
        return false;
    const qsizetype lastStar = pattern.lastIndexOf(QLatin1Char('*'));
    const QStringView tail = pattern.mid(lastStar + 1);
    // The length test keeps head and tail from sharing characters: "ab*ba" does not match "aba",
    // as only one character is left for a tail of two.
    if (text.size() - head.size() < tail.size() || !text.endsWith(tail))
        return false;
    // The middle pieces, each taken at its leftmost place between head and tail.
    qsizetype at = head.size();
    const qsizetype end = text.size() - tail.size();
    qsizetype p = firstStar + 1;
    // With a single star there are no middle pieces and the loop does not run. For "a*b*c" on
    // "axbyc" it looks for "b" from 1 and finds it at 2, before the tail at 4.
    while (p <= lastStar) {
        qsizetype next = pattern.indexOf(QLatin1Char('*'), p);
        const QStringView piece = pattern.mid(p, next - p);
        p = next + 1;
        if (piece.isEmpty())
            continue;
        // Cutting the text at end keeps the pieces out of the tail. The leftmost place leaves the
        // most room for the pieces after it, so no other place needs trying.
        const qsizetype found = text.left(end).indexOf(piece, at);
        if (found < 0)
            return false;
        at = found + piece.size();
    }
    return at <= end;
}

QueryExpression::QueryExpression(std::unique_ptr<QueryNode> root, quint32 used)
    : root_(std::move(root)), used_(used)
{
}

// Defined here because destroying root_ needs the complete QueryNode.
QueryExpression::~QueryExpression() = default;

std::shared_ptr<const QueryExpression> QueryExpression::parse(const QString &text, QString *error,
                                                              const Clock &clock)
{
    if (text.trimmed().isEmpty()) {
        if (error)
            *error = QStringLiteral("empty query");
        return nullptr;
    }
    Parser parser(text, clock);
    auto root = parser.parseAll(error);
    if (!root)
        return nullptr;
    // The mask is complete only once parseAll() has gone through the whole text.
    return std::make_shared<const QueryExpression>(std::move(root), parser.used());
}

bool QueryExpression::matches(const FileAttributes &file) const
{
    return root_->eval(file);
}

bool QueryExpression::uses(QueryAttribute attribute) const
{
    // True for an attribute named anywhere in the query, even in a branch that evaluation may
    // skip.
    return used_ & bit(attribute);
}

} // namespace platform
