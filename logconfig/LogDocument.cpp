/*
 * Turns a configuration file's bytes into a flat vector of nodes, with node 0 standing for the
 * document. Each element keeps its start and end tags as raw text, and every other piece (text,
 * comment, CDATA, processing instruction) is kept as raw text too. parse accepts the file only
 * when its bytes decode and re-encode identically and when its pieces rebuild the text exactly.
 * serialize walks the tree without recursion: elements no edit reached are copied from the text
 * read, and the others are rebuilt through currentHead and currentTail, which apply pending
 * renames and attribute changes. The config builders read names and attributes through those
 * current forms, so they show unsaved edits.
 */
#include "logconfig/LogDocument.h"
#include "logconfig/XmlText.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <unordered_set>

// Reading the file into its tree of raw pieces, writing the tree back, and what the reader makes
// of each element.
namespace logconfig {

using namespace xmltext;

TLogDocument TLogDocument::parse(const QByteArray& bytes) {
    TLogDocument doc;
    QByteArray body = bytes;
    // The byte order mark is kept in bom_ and cut from body, so only the text after it is decoded;
    // toBytes puts it back in front.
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
    // Decoding and then encoding must give back exactly the bytes read; otherwise saving an
    // untouched file could already change it.
    if (decoder.hasError() || encoder.encode(doc.text_) != body)
        throw refused(QStringLiteral("le fichier contient des octets que son encodage « %1 » ne décrit pas : "
                                     "il ne peut pas être réécrit à l'identique")
                          .arg(doc.encodingName_));
    // A single CRLF anywhere makes every line break that edits add use CRLF; otherwise they use
    // "\n".
    if (doc.text_.contains(QLatin1String("\r\n")))
        doc.newline_ = QStringLiteral("\r\n");

    // Node 0 is a tagless element whose children are the top-level pieces: the declaration,
    // comments, white space and the root.
    TNode document;
    document.element = true;
    doc.nodes_.push_back(document);
    // With original true, each node records its span in text_, which serialize later uses to copy
    // untouched elements verbatim.
    const std::vector<int> top = doc.scan(doc.text_, 0, true);
    doc.nodes_[0].children = top;
    doc.nodes_[0].begin = 0;
    doc.nodes_[0].end = doc.text_.size();
    // origChildren snapshots the structure as read, for setText, remove and changedTargets to
    // compare against.
    for (TNode& n : doc.nodes_)
        n.origChildren = n.children;
    // root_ ends as the last top-level element; the declaration, comments and white space around
    // it are skipped.
    for (int id : top)
        if (doc.nodes_[size_t(id)].element)
            doc.root_ = id;
    if (doc.root_ < 0)
        throw refused(QStringLiteral("le fichier n'a pas d'élément racine"));
    doc.version_ = doc.attribute(doc.root_, QStringLiteral("Version")).value_or(QString());
    // The indentation step of the file: the first station's indentation beyond the root's.
    const QList<int> stations = doc.elementChildren(doc.root_);
    // Example: root preceded by "" and first station by "\n    " gives outer "" and inner "    ",
    // so indentUnit_ becomes four spaces. Otherwise the two-space default stays.
    if (!stations.isEmpty()) {
        const QString outer = doc.indentBefore(doc.root_);
        const QString inner = doc.indentBefore(stations.first());
        if (inner.size() > outer.size() && inner.startsWith(outer))
            doc.indentUnit_ = inner.mid(outer.size());
    }
    QString pieces;
    pieces.reserve(doc.text_.size());
    // fromPieces forces every node to be built from its pieces; matching text_ proves that later
    // edits of one piece leave the rest as read.
    doc.serialize(0, pieces, true);
    if (pieces != doc.text_)
        throw refused(QStringLiteral("la structure du fichier n'a pas pu être relevée à l'identique"));
    return doc;
}

int TLogDocument::newNode(const TNode& node) {
    nodes_.push_back(node);
    return int(nodes_.size() - 1);
}

// Uses open as a stack of open elements whose bottom entry is parent. Start tags push, end tags
// pop, and every other piece becomes a leaf. With original false, as used by paste, spans stay -1,
// so the nodes count as added.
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
        // Nodes directly under parent go only into top, not into parent's children; the caller
        // decides where they go.
        if (open.size() == 1)
            top.push_back(id);
        else
            nodes_[size_t(open.back())].children.push_back(id);
        return id;
    };
    const qsizetype n = text.size();
    qsizetype pos = 0;
    while (pos < n) {
        // Everything up to the next '<', or to the end, becomes one text leaf.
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
        // A missing terminator makes indexOf return -1, so end is 2 (or 1 for "?>"). The check
        // below then refuses it, because end is below pos + 3 for any pos.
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
            // The tag becomes the tail of the innermost open element; open.size() < 2 means only
            // parent is left, so there is nothing to close.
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
        // A quote jumps to its matching quote, so in <X a="1>2"> the '>' inside the value does not
        // end the tag.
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
        // A '/' just before '>' means <X/>: it is not pushed, so the pieces after it become its
        // siblings.
        if (text[i - 1] != QLatin1Char('/'))
            open.push_back(id);
        pos = end;
    }
    // An element still open at the end of the text is refused.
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
    // opened: read as <X/> (no tail) but now has children, so the start tag must lose its '/'.
    // Node 0 has no tag at all.
    const bool opened = n.tail.isEmpty() && !n.children.empty() && element != 0;
    if (!n.newName && n.attrChanges.empty() && !opened)
        return n.head;
    QString head = n.head;
    // Spans are worked out again for each change, because an earlier change shifts the offsets
    // that follow.
    for (const TAttrChange& change : n.attrChanges) {
        const std::vector<TAttrSpan> spans = attributeSpans(head);
        if (const TAttrSpan* s = findSpan(spans, change.name)) {
            if (change.raw)
                head.replace(s->valueBegin, s->valueEnd - s->valueBegin, *change.raw);
            else
                head.remove(s->begin, s->valueEnd + 1 - s->begin);
        } else if (change.raw) {
            // A new attribute goes after the last attribute's closing quote, or after the name
            // when there is none: <X a="1"/> plus b gives <X a="1" b="2"/>.
            const qsizetype at = spans.empty() ? nameEnd(head) : spans.back().valueEnd + 1;
            head.insert(at, QLatin1Char(' ') + change.name + QLatin1String("=\"") + *change.raw +
                                QLatin1Char('"'));
        }
    }
    // The rename overwrites the n.name.size() characters after '<'.
    if (n.newName)
        head.replace(1, n.name.size(), *n.newName);
    if (opened) {
        // Cuts the '/' and any blanks before it: <X a="1" /> becomes <X a="1">.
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
    // Read as <X/>: there is no end tag unless children were added, in which case one is made
    // under the current name.
    if (n.tail.isEmpty())
        return n.children.empty() ? QString() : QLatin1String("</") + currentName(element) + QLatin1Char('>');
    if (!n.newName)
        return n.tail;
    // What followed the old name is kept: "</Old >" renamed New becomes "</New >"; the 2 skips
    // "</".
    return QLatin1String("</") + *n.newName + n.tail.mid(2 + n.name.size());
}

void TLogDocument::serialize(int node, QString& out, bool fromPieces) const {
    // Elements read whose subtree no edit touched are their text as read, copied in one piece.
    std::unordered_set<int> edited;
    // Marks each touched node and all its ancestors; the inner loop stops at the first ancestor
    // already marked, since everything above it is marked too.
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
        // An element read whose subtree no edit reached, and all of its descendants, is copied
        // from its span in one piece.
        if (next == 0 && n.begin >= 0 && !fromPieces && !edited.count(id)) {
            out += QStringView(text_).mid(n.begin, n.end - n.begin);
            stack.pop_back();
            continue;
        }
        if (next == 0 && id != 0)
            out += currentHead(id);
        if (next < n.children.size()) {
            // next is advanced before emplace_back, because the push can reallocate the stack and
            // invalidate the bound id and next.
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
    // The extra 256 characters leave room for what edits add.
    out.reserve(text_.size() + 256);
    serialize(0, out);
    return out;
}

QByteArray TLogDocument::toBytes() const {
    const QString text = toText();
    QStringEncoder encoder(encodingName_.toLatin1().constData());
    QByteArray bytes = encoder.encode(text);
    if (encoder.hasError()) {
        // Encodes each code point alone with a fresh encoder, to name the first character the
        // encoding rejects in the message.
        for (uint c : text.toUcs4()) {
            QStringEncoder one(encodingName_.toLatin1().constData());
            const char32_t cp = c;
            (void)QByteArray(one.encode(QString::fromUcs4(&cp, 1)));
            if (one.hasError())
                throw refused(QStringLiteral("le caractère %1 ne peut pas s'écrire dans l'encodage %2 du "
                                             "fichier ; rien n'a été enregistré")
                                  .arg(charShown(cp), encodingName_));
        }
        // Reached when no single character fails on its own but the whole text does.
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

// Read through currentHead, so pending edits are seen; attributeAsRead looks only at the head as
// read.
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
        // Only text runs and CDATA count; comments, processing instructions and child elements are
        // skipped.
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
    // In version "1.0" a TFileLogger's FileName attribute comes first as a setting, empty when
    // absent. Setting elements can follow it as well when the version reads them.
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
    // Only children with a class attribute become loggers; any other element child is left out.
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

} // namespace logconfig
