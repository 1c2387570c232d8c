#pragma once
// An editable copy of a logging configuration file that writes back everything no edit touched
// exactly as it was read: the declaration and its encoding, comments, processing instructions,
// white space, attribute order and quoting, unknown elements. The file is kept as a tree of raw
// pieces of its own text; an edit replaces only the pieces it changes. No widgets here.
#include "logconfig/LogConfig.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>
#include <vector>

namespace logconfig {

// Why a text is not an XML element name this file can hold, in French; empty when it is one.
QString ElementNameProblem(const QString& name);
// Why a value cannot stand in an XML file (characters XML 1.0 forbids), in French; empty when it can.
QString ValueProblem(const QString& value);

// A station and, when not empty, one of its applications, whose configuration changed.
struct TChangedTarget {
    QString station;
    QString application; // empty: the whole station
    friend bool operator==(const TChangedTarget&, const TChangedTarget&) = default;
};

// A copied element: its text as it stood when copied, and the level it came from.
struct TCopiedElement {
    int level = -1; // 0 station, 1 application, 2 logger; -1 nothing copied
    QString name;
    QString text;
};

class TLogDocument {
public:
    // Parses the bytes of a file that the reader accepted. Throws TLogConfigError when the file's
    // encoding is not one this program can write back byte for byte.
    static TLogDocument parse(const QByteArray& bytes);

    QString encodingName() const { return encodingName_; }
    QString version() const { return version_; }
    // The document element (its children are the stations).
    int root() const { return root_; }

    // Element children in document order; loggers are those with a class attribute.
    QList<int> elementChildren(int element) const;
    QList<int> loggers(int application) const;
    int parentOf(int element) const { return nodes_[size_t(element)].parent; }
    QString name(int element) const;
    std::optional<QString> attribute(int element, const QString& name) const;
    // The attribute as the file held it when read.
    std::optional<QString> attributeAsRead(int element, const QString& name) const;
    // The text of a setting element, as the reader takes it.
    QString text(int element) const;

    // What the reader makes of an element of each level.
    TStationConfig stationConfig(int station) const;
    TApplicationConfig applicationConfig(int application) const;
    TLoggerConfig loggerConfig(int logger) const;

    // Edits. Each throws TLogConfigError with a French message when refused, changing nothing.
    void rename(int element, const QString& name);
    // An empty value of an attribute the element did not have when read removes it again.
    void setAttribute(int element, const QString& name, const QString& value);
    void setText(int element, const QString& value);
    // Adds an element after the parent's last element child, indented like its siblings.
    int addElement(int parent, const QString& name, const QList<QPair<QString, QString>>& attributes = {});
    void remove(int element);
    TCopiedElement copy(int element, int level) const;
    // Pastes a copy after the parent's last element child, under another name when given.
    int paste(int parent, const TCopiedElement& copied, const QString& name = {});

    // True when the text to write differs from the text read.
    bool modified() const;
    // The stations and applications whose text differs from what was read.
    QList<TChangedTarget> changedTargets() const;

    QString toText() const;
    // The file's bytes in its own encoding. Throws TLogConfigError naming the first character the
    // encoding cannot hold.
    QByteArray toBytes() const;

private:
    struct TAttrChange {
        QString name;
        std::optional<QString> raw; // escaped value; no value: removed
    };
    struct TNode {
        bool element = false;
        QString head; // element: start tag as read; otherwise the raw text
        QString tail; // element: end tag as read, empty when written <x/>
        QString name; // element name as read
        int parent = -1;
        std::vector<int> children;
        std::vector<int> origChildren;
        qsizetype begin = -1, end = -1; // span in the text read; -1 for nodes added since
        std::optional<QString> newName;
        std::vector<TAttrChange> attrChanges;
        bool attached = true;
    };

    int newNode(const TNode& node);
    // Parses text into nodes under parent (appended). Returns the element nodes made at top level.
    std::vector<int> scan(const QString& text, int parent, bool original);
    // fromPieces: every node from its pieces, none copied from the text read.
    void serialize(int node, QString& out, bool fromPieces = false) const;
    QString currentHead(int element) const;
    QString currentTail(int element) const;
    QString currentName(int element) const;
    int depth(int element) const;
    bool differs(int element) const;
    void touch(int element);
    void checkName(int parent, const QString& name, int except) const;
    void insertElementNodes(int parent, const std::vector<int>& nodes);
    QString indentBefore(int element) const;

    QString text_; // the text read, for comparisons
    QByteArray bom_;
    QString encodingName_;
    QString version_;
    QString newline_ = QStringLiteral("\n");
    QString indentUnit_ = QStringLiteral("  ");
    int root_ = -1;
    std::vector<TNode> nodes_; // node 0 is the document
    std::vector<int> touched_;
};

} // namespace logconfig
