#include "logconfig/LogDocument.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QXmlStreamReader>
#include <algorithm>
#include <unordered_set>

namespace logconfig {

namespace {

bool isNameStart(char32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 0xC0 && c <= 0xD6) ||
           (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
           (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
           (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool isNameChar(char32_t c) {
    return isNameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

bool isXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

QString codePoint(char32_t c) {
    return QStringLiteral("U+") + QString::number(uint(c), 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

QString charShown(char32_t c) {
    if (c < 0x20 || c == 0x7F)
        return codePoint(c);
    return QStringLiteral("« %1 » (%2)").arg(QString::fromUcs4(&c, 1), codePoint(c));
}

bool isBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') ||
           c == QLatin1Char('\r');
}

bool isWhitespaceOnly(const QString& s) {
    return std::all_of(s.begin(), s.end(), isBlank);
}

QString escapeAttribute(const QString& value, QChar quote) {
    QString out;
    out.reserve(value.size());
    for (QChar c : value) {
        switch (c.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '\t':
            out += QLatin1String("&#9;");
            break;
        case '\n':
            out += QLatin1String("&#10;");
            break;
        case '\r':
            out += QLatin1String("&#13;");
            break;
        case '"':
            out += quote == QLatin1Char('"') ? QStringLiteral("&quot;") : QStringLiteral("\"");
            break;
        case '\'':
            out += quote == QLatin1Char('\'') ? QStringLiteral("&apos;") : QStringLiteral("'");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString escapeText(const QString& value) {
    QString out;
    out.reserve(value.size());
    for (QChar c : value) {
        switch (c.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '\r':
            out += QLatin1String("&#13;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Appends the character an entity or character reference at text[i] stands for; returns the
// index after it. The reader refused files with a document type, so only the five predefined
// entities exist.
qsizetype decodeReference(QStringView text, qsizetype i, QString& out) {
    const qsizetype semi = text.indexOf(QLatin1Char(';'), i);
    if (semi < 0) {
        out += text[i];
        return i + 1;
    }
    const QStringView ref = text.mid(i + 1, semi - i - 1);
    if (ref.startsWith(QLatin1Char('#'))) {
        bool ok = false;
        const uint c =
            ref.startsWith(QLatin1String("#x")) ? ref.mid(2).toUInt(&ok, 16) : ref.mid(1).toUInt(&ok);
        if (ok) {
            const char32_t cp = c;
            out += QString::fromUcs4(&cp, 1);
        }
    } else if (ref == QLatin1String("amp")) {
        out += QLatin1Char('&');
    } else if (ref == QLatin1String("lt")) {
        out += QLatin1Char('<');
    } else if (ref == QLatin1String("gt")) {
        out += QLatin1Char('>');
    } else if (ref == QLatin1String("quot")) {
        out += QLatin1Char('"');
    } else if (ref == QLatin1String("apos")) {
        out += QLatin1Char('\'');
    }
    return semi + 1;
}

// An attribute value as the reader gives it: line ends and blanks as spaces, references replaced.
QString decodeAttribute(QStringView raw) {
    QString out;
    for (qsizetype i = 0; i < raw.size();) {
        const QChar c = raw[i];
        if (c == QLatin1Char('&')) {
            i = decodeReference(raw, i, out);
            continue;
        }
        if (c == QLatin1Char('\r') && i + 1 < raw.size() && raw[i + 1] == QLatin1Char('\n'))
            ++i;
        out += (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char('\t')) ? QChar(u' ') : c;
        ++i;
    }
    return out;
}

// Character data as the reader gives it: line ends as line feeds, references replaced.
void decodeText(QStringView raw, bool references, QString& out) {
    for (qsizetype i = 0; i < raw.size();) {
        const QChar c = raw[i];
        if (references && c == QLatin1Char('&')) {
            i = decodeReference(raw, i, out);
            continue;
        }
        if (c == QLatin1Char('\r')) {
            if (i + 1 < raw.size() && raw[i + 1] == QLatin1Char('\n'))
                ++i;
            out += QLatin1Char('\n');
        } else {
            out += c;
        }
        ++i;
    }
}

struct TAttrSpan {
    QString name;
    qsizetype begin = 0;      // the blanks before the name
    qsizetype valueBegin = 0; // after the opening quote
    qsizetype valueEnd = 0;   // at the closing quote
    QChar quote;
};

qsizetype nameEnd(const QString& head) {
    qsizetype i = 1;
    while (i < head.size() && !isBlank(head[i]) && head[i] != QLatin1Char('/') && head[i] != QLatin1Char('>'))
        ++i;
    return i;
}

// The attributes of a start tag the reader accepted.
std::vector<TAttrSpan> attributeSpans(const QString& head) {
    std::vector<TAttrSpan> spans;
    qsizetype i = nameEnd(head);
    while (i < head.size()) {
        const qsizetype begin = i;
        while (i < head.size() && isBlank(head[i]))
            ++i;
        if (i >= head.size() || head[i] == QLatin1Char('/') || head[i] == QLatin1Char('>'))
            break;
        const qsizetype nameBegin = i;
        while (i < head.size() && head[i] != QLatin1Char('=') && !isBlank(head[i]))
            ++i;
        TAttrSpan span;
        span.name = head.mid(nameBegin, i - nameBegin);
        span.begin = begin;
        while (i < head.size() && head[i] != QLatin1Char('"') && head[i] != QLatin1Char('\''))
            ++i;
        if (i >= head.size())
            break;
        span.quote = head[i];
        span.valueBegin = i + 1;
        span.valueEnd = head.indexOf(span.quote, span.valueBegin);
        if (span.valueEnd < 0)
            break;
        i = span.valueEnd + 1;
        spans.push_back(span);
    }
    return spans;
}

const TAttrSpan* findSpan(const std::vector<TAttrSpan>& spans, const QString& name) {
    for (const TAttrSpan& s : spans)
        if (s.name == name)
            return &s;
    return nullptr;
}

TLogConfigError refused(const QString& message) {
    return TLogConfigError(message);
}

// The encoding a file's declaration names; UTF-8 when it names none.
QString declaredEncoding(const QByteArray& bytes) {
    if (!bytes.startsWith("<?xml"))
        return QStringLiteral("UTF-8");
    const qsizetype end = bytes.indexOf("?>");
    const QByteArray declaration = bytes.left(end < 0 ? 0 : end);
    const qsizetype at = declaration.indexOf("encoding");
    if (at < 0)
        return QStringLiteral("UTF-8");
    qsizetype i = declaration.indexOf('=', at);
    while (i >= 0 && ++i < declaration.size() && declaration[i] != '"' && declaration[i] != '\'') {
    }
    if (i < 0 || i >= declaration.size())
        return QStringLiteral("UTF-8");
    const qsizetype close = declaration.indexOf(declaration[i], i + 1);
    return QString::fromLatin1(declaration.mid(i + 1, close - i - 1));
}

} // namespace

QString ElementNameProblem(const QString& name) {
    if (name.isEmpty())
        return QStringLiteral("le nom est vide");
    const QList<uint> chars = name.toUcs4();
    for (qsizetype i = 0; i < chars.size(); ++i) {
        const char32_t c = chars[i];
        if (c == ':')
            return QStringLiteral("« : » est réservé aux espaces de noms");
        if (c == ' ' || c == '\t')
            return QStringLiteral("un nom ne peut pas contenir d'espace");
        if (i == 0 && !isNameStart(c))
            return QStringLiteral("un nom ne peut pas commencer par %1").arg(charShown(c));
        if (!isNameChar(c))
            return QStringLiteral("le caractère %1 n'est pas admis dans un nom").arg(charShown(c));
    }
    if (name.startsWith(QLatin1String("xml"), Qt::CaseInsensitive))
        return QStringLiteral("les noms commençant par « xml » sont réservés");
    // The reader of this program is the final judge.
    QXmlStreamReader check(QLatin1Char('<') + name + QLatin1String("/>"));
    while (!check.atEnd())
        check.readNext();
    if (check.hasError())
        return QStringLiteral("ce n'est pas un nom d'élément XML");
    return {};
}

QString ValueProblem(const QString& value) {
    const QList<uint> chars = value.toUcs4();
    for (uint c : chars)
        if (!isXmlChar(c) || (c >= 0xD800 && c <= 0xDFFF))
            return QStringLiteral("le caractère %1 n'est pas admis dans un fichier XML").arg(charShown(c));
    return {};
}

// ---------------------------------------------------------------------------------------------

TLogDocument TLogDocument::parse(const QByteArray& bytes) {
    TLogDocument doc;
    QByteArray body = bytes;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        doc.bom_ = bytes.left(3);
        doc.encodingName_ = QStringLiteral("UTF-8");
    } else if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        doc.bom_ = bytes.left(2);
        doc.encodingName_ =
            bytes.startsWith("\xFF\xFE") ? QStringLiteral("UTF-16LE") : QStringLiteral("UTF-16BE");
    } else {
        doc.encodingName_ = declaredEncoding(bytes);
    }
    body.remove(0, doc.bom_.size());
    QStringDecoder decoder(doc.encodingName_.toLatin1().constData());
    if (!decoder.isValid())
        throw refused(QStringLiteral("l'encodage « %1 » du fichier n'est pas pris en charge pour l'écriture")
                          .arg(doc.encodingName_));
    doc.text_ = decoder.decode(body);
    QStringEncoder encoder(doc.encodingName_.toLatin1().constData());
    if (decoder.hasError() || encoder.encode(doc.text_) != body)
        throw refused(QStringLiteral("le fichier contient des octets que son encodage « %1 » ne décrit pas : "
                                     "il ne peut pas être réécrit à l'identique")
                          .arg(doc.encodingName_));
    if (doc.text_.contains(QLatin1String("\r\n")))
        doc.newline_ = QStringLiteral("\r\n");

    TNode document;
    document.element = true;
    doc.nodes_.push_back(document);
    const std::vector<int> top = doc.scan(doc.text_, 0, true);
    doc.nodes_[0].children = top;
    doc.nodes_[0].begin = 0;
    doc.nodes_[0].end = doc.text_.size();
    for (TNode& n : doc.nodes_)
        n.origChildren = n.children;
    for (int id : top)
        if (doc.nodes_[size_t(id)].element)
            doc.root_ = id;
    if (doc.root_ < 0)
        throw refused(QStringLiteral("le fichier n'a pas d'élément racine"));
    doc.version_ = doc.attribute(doc.root_, QStringLiteral("Version")).value_or(QString());
    // The indentation step of the file: the first station's indentation beyond the root's.
    const QList<int> stations = doc.elementChildren(doc.root_);
    if (!stations.isEmpty()) {
        const QString outer = doc.indentBefore(doc.root_);
        const QString inner = doc.indentBefore(stations.first());
        if (inner.size() > outer.size() && inner.startsWith(outer))
            doc.indentUnit_ = inner.mid(outer.size());
    }
    QString pieces;
    pieces.reserve(doc.text_.size());
    doc.serialize(0, pieces, true);
    if (pieces != doc.text_)
        throw refused(QStringLiteral("la structure du fichier n'a pas pu être relevée à l'identique"));
    return doc;
}

int TLogDocument::newNode(const TNode& node) {
    nodes_.push_back(node);
    return int(nodes_.size() - 1);
}

std::vector<int> TLogDocument::scan(const QString& text, int parent, bool original) {
    std::vector<int> top;
    std::vector<int> open{parent};
    const auto fail = [] { return refused(QStringLiteral("structure XML inattendue")); };
    const auto add = [&](TNode node, qsizetype begin, qsizetype end) {
        node.parent = open.back();
        if (original) {
            node.begin = begin;
            node.end = end;
        }
        const int id = newNode(node);
        if (open.size() == 1)
            top.push_back(id);
        else
            nodes_[size_t(open.back())].children.push_back(id);
        return id;
    };
    const qsizetype n = text.size();
    qsizetype pos = 0;
    while (pos < n) {
        if (text[pos] != QLatin1Char('<')) {
            qsizetype next = text.indexOf(QLatin1Char('<'), pos);
            if (next < 0)
                next = n;
            TNode misc;
            misc.head = text.mid(pos, next - pos);
            add(misc, pos, next);
            pos = next;
            continue;
        }
        const QStringView rest = QStringView(text).mid(pos);
        qsizetype end = -1;
        if (rest.startsWith(QLatin1String("<!--")))
            end = text.indexOf(QLatin1String("-->"), pos + 4) + 3;
        else if (rest.startsWith(QLatin1String("<![CDATA[")))
            end = text.indexOf(QLatin1String("]]>"), pos + 9) + 3;
        else if (rest.startsWith(QLatin1String("<?")))
            end = text.indexOf(QLatin1String("?>"), pos + 2) + 2;
        else if (rest.startsWith(QLatin1String("<!")))
            throw fail();
        if (end >= 0) {
            if (end < pos + 3)
                throw fail();
            TNode misc;
            misc.head = text.mid(pos, end - pos);
            add(misc, pos, end);
            pos = end;
            continue;
        }
        if (rest.startsWith(QLatin1String("</"))) {
            end = text.indexOf(QLatin1Char('>'), pos) + 1;
            if (end <= 0 || open.size() < 2)
                throw fail();
            TNode& element = nodes_[size_t(open.back())];
            element.tail = text.mid(pos, end - pos);
            if (original)
                element.end = end;
            open.pop_back();
            pos = end;
            continue;
        }
        // A start tag: quoted values may hold ">".
        qsizetype i = pos + 1;
        while (i < n && text[i] != QLatin1Char('>')) {
            if (text[i] == QLatin1Char('"') || text[i] == QLatin1Char('\'')) {
                i = text.indexOf(text[i], i + 1);
                if (i < 0)
                    throw fail();
            }
            ++i;
        }
        if (i >= n)
            throw fail();
        end = i + 1;
        TNode element;
        element.element = true;
        element.head = text.mid(pos, end - pos);
        element.name = element.head.mid(1, nameEnd(element.head) - 1);
        const int id = add(element, pos, end);
        if (text[i - 1] != QLatin1Char('/'))
            open.push_back(id);
        pos = end;
    }
    if (open.size() != 1)
        throw fail();
    return top;
}

QString TLogDocument::currentName(int element) const {
    const TNode& n = nodes_[size_t(element)];
    return n.newName.value_or(n.name);
}

QString TLogDocument::currentHead(int element) const {
    const TNode& n = nodes_[size_t(element)];
    const bool opened = n.tail.isEmpty() && !n.children.empty() && element != 0;
    if (!n.newName && n.attrChanges.empty() && !opened)
        return n.head;
    QString head = n.head;
    for (const TAttrChange& change : n.attrChanges) {
        const std::vector<TAttrSpan> spans = attributeSpans(head);
        if (const TAttrSpan* s = findSpan(spans, change.name)) {
            if (change.raw)
                head.replace(s->valueBegin, s->valueEnd - s->valueBegin, *change.raw);
            else
                head.remove(s->begin, s->valueEnd + 1 - s->begin);
        } else if (change.raw) {
            const qsizetype at = spans.empty() ? nameEnd(head) : spans.back().valueEnd + 1;
            head.insert(at, QLatin1Char(' ') + change.name + QLatin1String("=\"") + *change.raw +
                                QLatin1Char('"'));
        }
    }
    if (n.newName)
        head.replace(1, n.name.size(), *n.newName);
    if (opened) {
        qsizetype slash = head.lastIndexOf(QLatin1Char('/'));
        while (slash > 0 && isBlank(head[slash - 1]))
            --slash;
        head = head.left(slash) + QLatin1Char('>');
    }
    return head;
}

QString TLogDocument::currentTail(int element) const {
    const TNode& n = nodes_[size_t(element)];
    if (element == 0)
        return {};
    if (n.tail.isEmpty())
        return n.children.empty() ? QString() : QLatin1String("</") + currentName(element) + QLatin1Char('>');
    if (!n.newName)
        return n.tail;
    return QLatin1String("</") + *n.newName + n.tail.mid(2 + n.name.size());
}

void TLogDocument::serialize(int node, QString& out, bool fromPieces) const {
    // Elements read whose subtree no edit touched are their text as read, copied in one piece.
    std::unordered_set<int> edited;
    for (int id : touched_)
        for (int p = id; p >= 0 && edited.insert(p).second; p = nodes_[size_t(p)].parent) {
        }
    // Without recursion: a deeply nested file must not exhaust the stack.
    std::vector<std::pair<int, size_t>> stack{{node, 0}};
    while (!stack.empty()) {
        auto& [id, next] = stack.back();
        const TNode& n = nodes_[size_t(id)];
        if (!n.element) {
            out += n.head;
            stack.pop_back();
            continue;
        }
        if (next == 0 && n.begin >= 0 && !fromPieces && !edited.count(id)) {
            out += QStringView(text_).mid(n.begin, n.end - n.begin);
            stack.pop_back();
            continue;
        }
        if (next == 0 && id != 0)
            out += currentHead(id);
        if (next < n.children.size()) {
            const int child = n.children[next++];
            stack.emplace_back(child, 0);
            continue;
        }
        out += currentTail(id);
        stack.pop_back();
    }
}

QString TLogDocument::toText() const {
    QString out;
    out.reserve(text_.size() + 256);
    serialize(0, out);
    return out;
}

QByteArray TLogDocument::toBytes() const {
    const QString text = toText();
    QStringEncoder encoder(encodingName_.toLatin1().constData());
    QByteArray bytes = encoder.encode(text);
    if (encoder.hasError()) {
        for (uint c : text.toUcs4()) {
            QStringEncoder one(encodingName_.toLatin1().constData());
            const char32_t cp = c;
            (void)QByteArray(one.encode(QString::fromUcs4(&cp, 1)));
            if (one.hasError())
                throw refused(QStringLiteral("le caractère %1 ne peut pas s'écrire dans l'encodage %2 du "
                                             "fichier ; rien n'a été enregistré")
                                  .arg(charShown(cp), encodingName_));
        }
        throw refused(QStringLiteral("le texte ne peut pas s'écrire dans l'encodage %1 du fichier ; rien n'a "
                                     "été enregistré")
                          .arg(encodingName_));
    }
    return bom_ + bytes;
}

QList<int> TLogDocument::elementChildren(int element) const {
    QList<int> out;
    for (int id : nodes_[size_t(element)].children)
        if (nodes_[size_t(id)].element)
            out.append(id);
    return out;
}

QList<int> TLogDocument::loggers(int application) const {
    QList<int> out;
    for (int id : elementChildren(application))
        if (attribute(id, QStringLiteral("class")))
            out.append(id);
    return out;
}

QString TLogDocument::name(int element) const {
    return currentName(element);
}

std::optional<QString> TLogDocument::attribute(int element, const QString& name) const {
    const QString head = currentHead(element);
    const std::vector<TAttrSpan> spans = attributeSpans(head);
    if (const TAttrSpan* s = findSpan(spans, name))
        return decodeAttribute(QStringView(head).mid(s->valueBegin, s->valueEnd - s->valueBegin));
    return std::nullopt;
}

std::optional<QString> TLogDocument::attributeAsRead(int element, const QString& name) const {
    const QString& head = nodes_[size_t(element)].head;
    const std::vector<TAttrSpan> spans = attributeSpans(head);
    if (const TAttrSpan* s = findSpan(spans, name))
        return decodeAttribute(QStringView(head).mid(s->valueBegin, s->valueEnd - s->valueBegin));
    return std::nullopt;
}

QString TLogDocument::text(int element) const {
    QString out;
    for (int id : nodes_[size_t(element)].children) {
        const TNode& n = nodes_[size_t(id)];
        if (n.element || n.head.startsWith(QLatin1String("<!--")) || n.head.startsWith(QLatin1String("<?")))
            continue;
        if (n.head.startsWith(QLatin1String("<![CDATA[")))
            decodeText(QStringView(n.head).mid(9, n.head.size() - 12), false, out);
        else
            decodeText(n.head, true, out);
    }
    return out;
}

TLoggerConfig TLogDocument::loggerConfig(int logger) const {
    TLoggerConfig config;
    config.className = attribute(logger, QStringLiteral("class")).value_or(QString());
    config.niveauMax = attribute(logger, QStringLiteral("NiveauMax"));
    config.logSpecifique = attribute(logger, QStringLiteral("LogSpecifique"));
    if (version_ == QLatin1String("1.0") && config.className == QLatin1String("TFileLogger"))
        config.settings.append(TLoggerSetting{
            QStringLiteral("FileName"), attribute(logger, QStringLiteral("FileName")).value_or(QString())});
    if (VersionReadsSettings(version_))
        for (int setting : elementChildren(logger))
            config.settings.append(TLoggerSetting{currentName(setting), text(setting)});
    return config;
}

TApplicationConfig TLogDocument::applicationConfig(int application) const {
    TApplicationConfig config{currentName(application), {}};
    for (int logger : loggers(application))
        config.loggers.append(loggerConfig(logger));
    return config;
}

TStationConfig TLogDocument::stationConfig(int station) const {
    TStationConfig config{currentName(station), {}};
    for (int application : elementChildren(station))
        config.applications.append(applicationConfig(application));
    return config;
}

// --- edits -------------------------------------------------------------------------------------

void TLogDocument::touch(int element) {
    if (std::find(touched_.begin(), touched_.end(), element) == touched_.end())
        touched_.push_back(element);
}

void TLogDocument::checkName(int parent, const QString& name, int except) const {
    const QString problem = ElementNameProblem(name);
    if (!problem.isEmpty())
        throw refused(QStringLiteral("Nom refusé « %1 » : %2.").arg(name, problem));
    for (int sibling : elementChildren(parent))
        if (sibling != except && currentName(sibling) == name)
            throw refused(
                QStringLiteral("Le nom « %1 » existe déjà sous « %2 ».")
                    .arg(name, parent == root_ ? QStringLiteral("le document") : currentName(parent)));
}

void TLogDocument::rename(int element, const QString& name) {
    if (name == currentName(element))
        return;
    checkName(parentOf(element), name, element);
    TNode& n = nodes_[size_t(element)];
    if (name == n.name)
        n.newName.reset();
    else
        n.newName = name;
    touch(element);
}

void TLogDocument::setAttribute(int element, const QString& name, const QString& value) {
    const QString problem = ValueProblem(value);
    if (!problem.isEmpty())
        throw refused(QStringLiteral("Valeur refusée pour %1 : %2.").arg(name, problem));
    TNode& n = nodes_[size_t(element)];
    const std::vector<TAttrSpan> spans = attributeSpans(n.head);
    const TAttrSpan* read = findSpan(spans, name);
    std::optional<TAttrChange> change;
    if (read) {
        const QStringView raw = QStringView(n.head).mid(read->valueBegin, read->valueEnd - read->valueBegin);
        if (decodeAttribute(raw) != value)
            change = TAttrChange{name, escapeAttribute(value, read->quote)};
    } else if (!value.isEmpty()) {
        change = TAttrChange{name, escapeAttribute(value, QLatin1Char('"'))};
    }
    auto it = std::find_if(n.attrChanges.begin(), n.attrChanges.end(),
                           [&](const TAttrChange& c) { return c.name == name; });
    if (it != n.attrChanges.end()) {
        if (change)
            *it = *change;
        else
            n.attrChanges.erase(it);
    } else if (change) {
        n.attrChanges.push_back(*change);
    }
    touch(element);
}

void TLogDocument::setText(int element, const QString& value) {
    const QString problem = ValueProblem(value);
    if (!problem.isEmpty())
        throw refused(QStringLiteral("Valeur refusée pour %1 : %2.").arg(currentName(element), problem));
    TNode& n = nodes_[size_t(element)];
    // Back to the text read: the pieces read come back, in their own form.
    n.children = n.origChildren;
    if (text(element) != value) {
        n.children.clear();
        if (!value.isEmpty()) {
            TNode misc;
            misc.head = escapeText(value);
            misc.parent = element;
            const int id = newNode(misc);
            nodes_[size_t(element)].children.push_back(id);
        }
    }
    touch(element);
}

QString TLogDocument::indentBefore(int element) const {
    const TNode& parent = nodes_[size_t(nodes_[size_t(element)].parent)];
    const auto it = std::find(parent.children.begin(), parent.children.end(), element);
    if (it == parent.children.begin())
        return {};
    const TNode& previous = nodes_[size_t(*(it - 1))];
    if (previous.element || !isWhitespaceOnly(previous.head))
        return {};
    const qsizetype nl = previous.head.lastIndexOf(QLatin1Char('\n'));
    return nl < 0 ? previous.head : previous.head.mid(nl + 1);
}

void TLogDocument::insertElementNodes(int parent, const std::vector<int>& ids) {
    const auto blank = [&](const QString& text) {
        TNode misc;
        misc.head = text;
        misc.parent = parent;
        return newNode(misc);
    };
    for (int id : ids)
        nodes_[size_t(id)].parent = parent;
    const QList<int> elements = elementChildren(parent);
    std::vector<int> insert;
    std::vector<int>* children = &nodes_[size_t(parent)].children;
    if (!elements.isEmpty()) {
        const int last = elements.last();
        const auto before = std::find(children->begin(), children->end(), last);
        const bool onItsLine = before != children->begin() && !nodes_[size_t(*(before - 1))].element &&
                               isWhitespaceOnly(nodes_[size_t(*(before - 1))].head) &&
                               nodes_[size_t(*(before - 1))].head.contains(QLatin1Char('\n'));
        insert.push_back(blank(onItsLine ? newline_ + indentBefore(last) : indentBefore(last)));
        children = &nodes_[size_t(parent)].children;
        insert.insert(insert.end(), ids.begin(), ids.end());
        const auto at = std::find(children->begin(), children->end(), last) + 1;
        children->insert(at, insert.begin(), insert.end());
    } else {
        const QString outer = parent == root_ || parent == 0 ? QString() : indentBefore(parent);
        const int first = blank(newline_ + outer + indentUnit_);
        children = &nodes_[size_t(parent)].children;
        insert.push_back(first);
        insert.insert(insert.end(), ids.begin(), ids.end());
        if (!children->empty() && !nodes_[size_t(children->back())].element &&
            isWhitespaceOnly(nodes_[size_t(children->back())].head)) {
            children->insert(children->end() - 1, insert.begin(), insert.end());
        } else {
            const int closing = blank(newline_ + outer);
            children = &nodes_[size_t(parent)].children;
            children->insert(children->end(), insert.begin(), insert.end());
            children->push_back(closing);
        }
    }
    touch(parent);
}

int TLogDocument::addElement(int parent, const QString& name,
                             const QList<QPair<QString, QString>>& attributes) {
    checkName(parent, name, -1);
    QString head = QLatin1Char('<') + name;
    for (const auto& [attr, value] : attributes) {
        const QString problem = ValueProblem(value);
        if (!problem.isEmpty())
            throw refused(QStringLiteral("Valeur refusée pour %1 : %2.").arg(attr, problem));
        head += QLatin1Char(' ') + attr + QLatin1String("=\"") + escapeAttribute(value, QLatin1Char('"')) +
                QLatin1Char('"');
    }
    head += QLatin1String("/>");
    TNode element;
    element.element = true;
    element.head = head;
    element.name = name;
    const int id = newNode(element);
    insertElementNodes(parent, {id});
    return id;
}

void TLogDocument::remove(int element) {
    const int parent = parentOf(element);
    std::vector<int>& children = nodes_[size_t(parent)].children;
    auto it = std::find(children.begin(), children.end(), element);
    if (it == children.end())
        return;
    it = children.erase(it);
    if (it != children.begin() && !nodes_[size_t(*(it - 1))].element &&
        isWhitespaceOnly(nodes_[size_t(*(it - 1))].head))
        children.erase(it - 1);
    nodes_[size_t(element)].attached = false;
    touch(parent);
}

TCopiedElement TLogDocument::copy(int element, int level) const {
    TCopiedElement copied;
    copied.level = level;
    copied.name = currentName(element);
    serialize(element, copied.text);
    return copied;
}

int TLogDocument::paste(int parent, const TCopiedElement& copied, const QString& name) {
    const QString target = name.isEmpty() ? copied.name : name;
    checkName(parent, target, -1);
    const std::vector<int> top = scan(copied.text, parent, false);
    if (top.size() != 1 || !nodes_[size_t(top.front())].element)
        throw refused(QStringLiteral("la copie n'est pas un élément"));
    const int id = top.front();
    for (size_t i = size_t(id); i < nodes_.size(); ++i)
        nodes_[i].origChildren = nodes_[i].children;
    if (target != nodes_[size_t(id)].name)
        nodes_[size_t(id)].newName = target;
    insertElementNodes(parent, top);
    return id;
}

// --- what changed ------------------------------------------------------------------------------

int TLogDocument::depth(int element) const {
    int d = -1;
    for (int p = parentOf(element); p >= 0; p = parentOf(p))
        ++d;
    return d;
}

bool TLogDocument::differs(int element) const {
    for (int p = element; p >= 0; p = parentOf(p))
        if (!nodes_[size_t(p)].attached)
            return false; // its removal changed an attached ancestor
    const TNode& n = nodes_[size_t(element)];
    if (n.begin < 0)
        return false; // added since: its parent changed
    QString now;
    serialize(element, now);
    return QStringView(now) != QStringView(text_).mid(n.begin, n.end - n.begin);
}

bool TLogDocument::modified() const {
    return std::any_of(touched_.begin(), touched_.end(), [&](int id) { return differs(id); });
}

QList<TChangedTarget> TLogDocument::changedTargets() const {
    QList<TChangedTarget> out;
    const auto add = [&](const QString& station, const QString& application) {
        const TChangedTarget t{station, application};
        if (!out.contains(t))
            out.append(t);
    };
    // Element children added or removed since the text was read.
    const auto addedOrRemoved = [&](int element) {
        const TNode& n = nodes_[size_t(element)];
        QList<int> ids;
        for (int id : n.children)
            if (nodes_[size_t(id)].element &&
                std::find(n.origChildren.begin(), n.origChildren.end(), id) == n.origChildren.end())
                ids.append(id);
        for (int id : n.origChildren)
            if (nodes_[size_t(id)].element &&
                std::find(n.children.begin(), n.children.end(), id) == n.children.end())
                ids.append(id);
        return ids;
    };
    for (int id : touched_) {
        if (!differs(id))
            continue;
        const int d = depth(id);
        if (d <= 0) {
            for (int station : addedOrRemoved(root_))
                add(currentName(station), {});
        } else if (d == 1) {
            if (currentName(id) != nodes_[size_t(id)].name) {
                add(nodes_[size_t(id)].name, {});
                add(currentName(id), {});
            }
            for (int application : addedOrRemoved(id))
                add(currentName(id), currentName(application));
        } else {
            int application = id;
            while (depth(application) > 2)
                application = parentOf(application);
            const QString station = currentName(parentOf(application));
            if (application == id && currentName(id) != nodes_[size_t(id)].name)
                add(station, nodes_[size_t(id)].name); // the application of the old name too
            add(station, currentName(application));
        }
    }
    // A whole station covers its applications.
    QList<TChangedTarget> result;
    for (const TChangedTarget& t : out)
        if (t.application.isEmpty() || !out.contains(TChangedTarget{t.station, {}}))
            result.append(t);
    return result;
}

} // namespace logconfig
