/*
 * Records edits on TLogDocument as pending pieces on nodes (newName, attrChanges, a replaced
 * children list) and never changes text_ or the heads as read. Each edit checks names and values
 * before it changes any node. touch lists edited nodes so serialize rebuilds them and their
 * ancestors. Putting a node back into its read state keeps it touched, but differs compares its
 * text with the span read, so modified and changedTargets report only real differences.
 * changedTargets turns each differing node into a station or application by its depth.
 */
#include "logconfig/LogDocument.h"
#include "logconfig/XmlText.h"

#include <algorithm>

namespace logconfig {

using namespace xmltext;

// --- edits -------------------------------------------------------------------------------------

void TLogDocument::touch(int element) {
    // Each node is listed once, in the order of its first edit.
    if (std::find(touched_.begin(), touched_.end(), element) == touched_.end())
        touched_.push_back(element);
}

// Names must be unique among element siblings; except lets an element keep its own name during a
// rename.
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
    // A rename to the current name changes nothing and does not touch the node.
    if (name == currentName(element))
        return;
    checkName(parentOf(element), name, element);
    TNode& n = nodes_[size_t(element)];
    // Renaming back to the name read clears newName, so the start and end tags come back exactly
    // as read.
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
    // Compares with the head as read, not the current one: setting the read value again drops the
    // pending change and brings back the original quoting.
    const std::vector<TAttrSpan> spans = attributeSpans(n.head);
    const TAttrSpan* read = findSpan(spans, name);
    std::optional<TAttrChange> change;
    if (read) {
        const QStringView raw = QStringView(n.head).mid(read->valueBegin, read->valueEnd - read->valueBegin);
        // An attribute read keeps its quote character; setting it to "" leaves it present and
        // empty rather than removing it.
        if (decodeAttribute(raw) != value)
            change = TAttrChange{name, escapeAttribute(value, read->quote)};
    } else if (!value.isEmpty()) {
        change = TAttrChange{name, escapeAttribute(value, QLatin1Char('"'))};
    }
    // At most one pending change is kept per attribute name.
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
        // Otherwise every child, comments included, gives way to a single escaped text node, or to
        // nothing when the value is empty.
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

// Example: a whitespace sibling "\n    " just before the element gives "    ". The result is empty
// when the element comes first or follows anything other than pure white space.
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
        // onItsLine: the last element starts its own line, so the new one gets a line break plus
        // the same indentation; otherwise only the indentation is used.
        const bool onItsLine = before != children->begin() && !nodes_[size_t(*(before - 1))].element &&
                               isWhitespaceOnly(nodes_[size_t(*(before - 1))].head) &&
                               nodes_[size_t(*(before - 1))].head.contains(QLatin1Char('\n'));
        insert.push_back(blank(onItsLine ? newline_ + indentBefore(last) : indentBefore(last)));
        // The pointer is taken again because newNode's push_back in blank can reallocate nodes_.
        children = &nodes_[size_t(parent)].children;
        insert.insert(insert.end(), ids.begin(), ids.end());
        const auto at = std::find(children->begin(), children->end(), last) + 1;
        children->insert(at, insert.begin(), insert.end());
    } else {
        // Without element siblings: the root and the document count as unindented, so their
        // children use one indentUnit_.
        const QString outer = parent == root_ || parent == 0 ? QString() : indentBefore(parent);
        const int first = blank(newline_ + outer + indentUnit_);
        children = &nodes_[size_t(parent)].children;
        insert.push_back(first);
        insert.insert(insert.end(), ids.begin(), ids.end());
        // A closing white space such as in "<A>\n  </A>" stays last, so the new nodes go before
        // it; otherwise a line break plus outer indentation is added before the end tag.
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
    // The new tag is written as <name a="v" .../>, values escaped for double quotes; it has no
    // span, so serialize always builds it.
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
    // An element no longer among its parent's children, for example one already removed, is left
    // alone.
    if (it == children.end())
        return;
    it = children.erase(it);
    // The white space just before the element goes with it, so its line disappears.
    if (it != children.begin() && !nodes_[size_t(*(it - 1))].element &&
        isWhitespaceOnly(nodes_[size_t(*(it - 1))].head))
        children.erase(it - 1);
    // A detached node makes differs ignore it and its descendants; the parent carries the change.
    nodes_[size_t(element)].attached = false;
    // Once the last element added is gone again, the blanks added with it go too, so an element
    // read as <X/> or <X></X> is written as it was read.
    TNode& p = nodes_[size_t(parent)];
    std::vector<int> kept;
    for (int id : p.children) {
        const TNode& c = nodes_[size_t(id)];
        // Leaves out white space added by edits (no span); when what remains equals the list read,
        // the list read comes back, including any blank erased above.
        if (c.begin >= 0 || c.element || !isWhitespaceOnly(c.head))
            kept.push_back(id);
    }
    if (kept == p.origChildren)
        p.children = p.origChildren;
    touch(parent);
}

TCopiedElement TLogDocument::copy(int element, int level) const {
    TCopiedElement copied;
    copied.level = level;
    copied.name = currentName(element);
    // The text is the element as it currently writes, with edits applied.
    serialize(element, copied.text);
    return copied;
}

int TLogDocument::paste(int parent, const TCopiedElement& copied, const QString& name) {
    const QString target = name.isEmpty() ? copied.name : name;
    checkName(parent, target, -1);
    // original false: the pasted nodes get no span, so serialize always builds them from their
    // pieces.
    const std::vector<int> top = scan(copied.text, parent, false);
    if (top.size() != 1 || !nodes_[size_t(top.front())].element)
        throw refused(QStringLiteral("la copie n'est pas un élément"));
    const int id = top.front();
    // A single element at top level is the first node this scan made, so nodes from id to the end
    // are the pasted subtree; their snapshot becomes the state to compare with.
    for (size_t i = size_t(id); i < nodes_.size(); ++i)
        nodes_[i].origChildren = nodes_[i].children;
    // A new target name goes into newName, while the copied tag keeps the copied name as read.
    if (target != nodes_[size_t(id)].name)
        nodes_[size_t(id)].newName = target;
    insertElementNodes(parent, top);
    return id;
}

// --- what changed ------------------------------------------------------------------------------

int TLogDocument::depth(int element) const {
    // Gives -1 for the document, 0 for the root, 1 for a station, 2 for an application and 3 for a
    // logger.
    int d = -1;
    for (int p = parentOf(element); p >= 0; p = parentOf(p))
        ++d;
    return d;
}

bool TLogDocument::differs(int element) const {
    // An element that is detached, or has a detached ancestor, reports no difference: the attached
    // ancestor it was removed from carries it.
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
        // An edit on the root or the document counts as stations added or removed.
        if (d <= 0) {
            for (int station : addedOrRemoved(root_))
                add(currentName(station), {});
        } else if (d == 1) {
            // A renamed station reports both its old and its new name as whole stations.
            if (currentName(id) != nodes_[size_t(id)].name) {
                add(nodes_[size_t(id)].name, {});
                add(currentName(id), {});
            }
            for (int application : addedOrRemoved(id))
                add(currentName(id), currentName(application));
        } else {
            // A deeper edit climbs to its application (depth 2), which is reported under its
            // station.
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
    // An application entry is dropped when its whole station is listed already.
    for (const TChangedTarget& t : out)
        if (t.application.isEmpty() || !out.contains(TChangedTarget{t.station, {}}))
            result.append(t);
    return result;
}

} // namespace logconfig
