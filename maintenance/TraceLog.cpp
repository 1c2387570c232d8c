/*
 * Turns the lines of a trace log into a TLog. TParser hands each line to TState, a state machine
 * over an event's parts (header, body, statement text, plan, per-table rows, counters) that closes
 * the previous event when the next header appears. Texts such as statements, plans, users and
 * addresses are stored once in a pool and referred to by index, found through a small cache of
 * recent texts and a hash index; statement texts are also folded into shapes. Two parsers that
 * read consecutive parts of a file are merged with append, which remaps the later one's indices.
 */
#include "maintenance/TraceLog.h"

#include "db/FbError.h"
#include "maintenance/BigBlocks.h"
#include "maintenance/TextLines.h"
#include "maintenance/TraceLines.h"
#include "maintenance/TraceTexts.h"

#include <QFile>
#include <QSet>
#include <cstring>
#include <optional>

namespace tracelog {

using namespace lines;

// Splits a per-table header into its titles and, for each, the column just past its last byte;
// reading starts at index 5, the blank after "Table", so that word is no title. Example: "Table
// Natural Index" gives the titles Natural and Index, with the ends 16 and 22. Returns false when
// the line names no Natural column or holds no title.
bool readTableHeader(QByteArrayView header, QStringList* titles, QVector<qsizetype>* ends) {
    if (!header.startsWith("Table ") || !header.contains("Natural"))
        return false;
    titles->clear();
    ends->clear();
    qsizetype i = 5;
    while (i < header.size()) {
        while (i < header.size() && isSpace(header[i]))
            ++i;
        const qsizetype b = i;
        while (i < header.size() && !isSpace(header[i]))
            ++i;
        if (i > b) {
            *titles << QString::fromLatin1(header.sliced(b, i - b));
            *ends << i;
        }
    }
    return !ends->isEmpty();
}

// Cuts one row with the header's ends, the narrowest field's width telling where the table's name
// stops; an empty field comes back as -1.
TTableCounts splitTableRow(QByteArrayView row, const QVector<qsizetype>& ends) {
    TTableCounts out;
    out.counts.resize(ends.size());
    out.table = splitRow(row, ends, fieldWidth(ends), out.counts.data()).toByteArray();
    return out;
}

// Rebuilds a statement's per-table rows from the flat arrays: its rows lie in tables from
// tablesFirst for tablesCount rows, and each row's counts are read back per column through count()
// on tableCounts.
QVector<TTableCounts> TLog::tablesOf(const TStatement& st) const {
    QVector<TTableCounts> out;
    out.reserve(st.tablesCount);
    // The bound on tables.size() stops the loop where the rows kept run out.
    for (qsizetype i = st.tablesFirst; i < st.tablesFirst + st.tablesCount && i < tables.size(); ++i) {
        QVector<qint64> counts(tables[i].columns);
        for (int c = 0; c < counts.size(); ++c)
            counts[c] = tables[i].count(tableCounts, c);
        out.push_back({text(tables[i].table).toByteArray(), std::move(counts)});
    }
    return out;
}

// The parse state of one TParser: the log being built, where the current event stands, the
// statement being filled, and the caches that make repeated texts cheap to store.
struct TParser::TState {
    // Head holds the attachment, transaction and counters up to the first blank line; Body follows
    // it; Sql runs from a dashes rule to carets or counters; AfterSql gathers the plan; Tables
    // reads per-table rows until a blank line; Tail reads like the body but adds nothing to the
    // plan.
    enum class Phase { None, Head, Body, Sql, AfterSql, Tables, Tail };
    TLog log;
    Phase phase = Phase::None;
    bool inEvent = false;
    // What the current event's name says, copied from its TEventName when the event starts.
    bool statementEvent = false, prepareEvent = false, restartEvent = false, errorEvent = false;
    TStatement cur;
    QByteArray sql;
    QByteArray plan;
    QByteArray folded;
    // The statement's text hashed as soon as it ends, its slot fetched meanwhile: the look-up at
    // the event's end then finds it in the cache.
    size_t sqlHash = 0;
    // Only statement ends and prepares keep their text, so only they are hashed here.
    void sqlEnded() {
        if (sql.isEmpty() || !(statementEvent || prepareEvent))
            return;
        sqlHash = textHash(withoutBreaks(sql));
        textIds.prefetch(sqlHash);
    }
    // The end column of each title of the current per-table header, at most kMaxColumns of them.
    QVector<qsizetype> ends;
    qsizetype width = 10;   // fieldWidth(ends)
    QByteArray tableHeader; // the last per-table header read: the next is most often the same
    // Restarts announced for a statement (attachment, statement) before its end.
    QHash<QPair<qint64, qint64>, int> restarts;
    // Every text kept, to its index in log.texts: each is looked up without a copy, copied once.
    TTextIndex textIds;
    // Indexed like log.texts; -1 until the text has been folded.
    bigblocks::TBigArray<int> textShapes; // per text: its shape once it was read as a statement
    QVector<QByteArrayView> shapeTexts;   // the folded texts of log.shapes, in the pool
    TTextIndex shapeIds;
    // An event's name with what it says, read once per name rather than once per event.
    struct TEventName {
        QByteArray bytes;
        QString name;
        // How many events of this name were met; log.events is built from it.
        qint64 count = 0;
        // failed is set when the name began with FAILED or UNAUTHORIZED; the other flags describe
        // the name with that prefix removed.
        bool failed = false, statement = false, prepare = false, restart = false, error = false;
    };
    std::vector<TEventName> eventNames; // a handful: searched in order

    // The texts met last, by a cheap key of their length, end and middle bytes: names, users and
    // plans that repeat from event to event are found without hashing them whole.
    struct TRecent {
        const char* data = nullptr;
        qsizetype size = 0;
        int id = -1;
    };
    // One slot per key: a new text with the same key replaces the one before, so a hit still needs
    // its bytes compared.
    TRecent recent[256];
    // Mixes up to eight bytes from the start, the middle and the end with the length, and keeps
    // the top 8 bits as an index into recent. A text shorter than eight bytes is read whole three
    // times; textId returns before any empty text gets here.
    static size_t recentKey(QByteArrayView b) {
        quint64 head = 0, middle = 0, tail = 0;
        const size_t n = size_t(std::min<qsizetype>(8, b.size()));
        std::memcpy(&head, b.data(), n);
        std::memcpy(&middle, b.data() + (b.size() - qsizetype(n)) / 2, n);
        std::memcpy(&tail, b.data() + b.size() - qsizetype(n), n);
        return size_t(((head * 0x9E3779B97F4A7C15ull) ^ (middle * 0x165667B19E3779F9ull) ^
                       (tail * 0xC2B2AE3D27D4EB4Full) ^ quint64(b.size())) >>
                      56);
    }
    // hash: textHash(bytes) when known already, else 0. A statement's text comes hashed: most
    // are new (their values differ), and go straight to the index, leaving the recent ones be.
    int textId(QByteArrayView bytes, size_t hash = 0) {
        // An empty text has no index: -1 stands for none, as for a missing role.
        if (bytes.isEmpty())
            return -1;
        // A text that comes hashed skips the recent slots: it is neither looked up there nor
        // stored.
        TRecent* const r = hash == 0 ? &recent[recentKey(bytes)] : nullptr;
        // The slot points into the pool, so an equal size and equal bytes mean the very same text.
        if (r && r->size == bytes.size() && std::memcmp(r->data, bytes.data(), size_t(r->size)) == 0)
            return r->id;
        if (hash == 0)
            hash = textHash(bytes);
        int id = textIds.find(bytes, hash, log.texts.constData());
        if (id < 0) {
            id = int(log.texts.size());
            // A new text is copied into the pool once, and log.texts holds a view of it;
            // textShapes grows alongside so both stay indexed alike.
            log.texts.push_back(log.pool->add(bytes));
            textShapes.push_back(-1);
            textIds.insert(hash, id, log.texts.constData());
        }
        if (r)
            *r = {log.texts[id].data(), bytes.size(), id};
        return id;
    }
    // The statement's text kept, and its shape: a text met again is not folded again.
    int shapeOf(QByteArrayView text, int* id) {
        *id = textId(text, sqlHash);
        if (*id < 0)
            return -1;
        // A reference into textShapes: the shape is worked out once per text, so a text met again
        // skips normaliseSql.
        int& shape = textShapes.ref(*id);
        if (shape < 0) {
            // folded is one reused buffer, refilled for each new text.
            normaliseSql(text, &folded);
            shape = shapeFor(folded);
        }
        return shape;
    }
    // The shape of a folded text, added when new.
    int shapeFor(const QByteArray& text) {
        // A new folded text is copied into the pool for the index, and into log.shapes with a
        // prepare count of 0.
        const size_t hash = textHash(text);
        int shape = shapeIds.find(text, hash, shapeTexts.constData());
        if (shape < 0) {
            shape = int(log.shapes.size());
            shapeTexts.push_back(log.pool->add(text));
            log.shapes.push_back({text, 0});
            shapeIds.insert(hash, shape, shapeTexts.constData());
        }
        return shape;
    }
    void append(TState& b);
    // Searches the few names in order, adding one to the count when count is set. A new name has
    // its prefixes stripped before its kind is read, so "FAILED EXECUTE_STATEMENT_FINISH" is a
    // failed statement end.
    const TEventName& eventNamed(QByteArrayView event, bool count) {
        for (TEventName& e : eventNames)
            if (e.bytes == event) {
                e.count += count ? 1 : 0;
                return e;
            }
        TEventName e{event.toByteArray(), QString::fromLatin1(event), count ? 1 : 0};
        for (const char* prefix : {"FAILED ", "UNAUTHORIZED "})
            if (event.startsWith(prefix)) {
                event = event.sliced(qstrlen(prefix));
                e.failed = true;
            }
        if (e.failed)
            eventNamed(event, false); // listed, for the events' counts
        e.statement = event == "EXECUTE_STATEMENT_FINISH";
        e.prepare = event == "PREPARE_STATEMENT";
        e.restart = event == "EXECUTE_STATEMENT_RESTART";
        e.error = event.startsWith("ERROR") || event.startsWith("WARNING");
        eventNames.push_back(std::move(e));
        return eventNames.back();
    }
    // Counts live in eventNames while parsing; this copies every name counted at least once into
    // log.events, so log() and take() call it before handing the log over.
    void syncEvents() {
        log.events.clear();
        for (const TEventName& e : eventNames)
            if (e.count > 0)
                log.events[e.name] = e.count;
    }
    // Every line that is not understood is counted, but only the first kMaxKeptUnknown are kept,
    // with the number of lines read so far, this one included.
    void unknown(QByteArrayView line) {
        ++log.unknownCount;
        if (log.unknown.size() < TLog::kMaxKeptUnknown)
            log.unknown.push_back({log.lines, QString::fromUtf8(line)});
    }
    // Each appended line adds a break, so trailing ones are dropped; the view is valid only while
    // b is unchanged.
    static QByteArrayView withoutBreaks(const QByteArray& b) {
        qsizetype n = b.size();
        while (n > 0 && b[n - 1] == '\n')
            --n;
        return QByteArrayView(b.constData(), n);
    }
    // Closes the current event. A statement end records its text, shape and plan, and takes any
    // restarts announced for its attachment and statement. A prepare only adds to its shape's
    // prepare count. A restart is counted until its statement ends. The buffers are then emptied
    // for the next event.
    void endEvent() {
        if (!inEvent)
            return;
        inEvent = false;
        phase = Phase::None;
        if (statementEvent) {
            cur.shape = shapeOf(withoutBreaks(sql), &cur.sql);
            cur.plan = textId(withoutBreaks(plan));
            // The count is taken out, so a later end of the same statement starts again from zero.
            if (!restarts.isEmpty())
                cur.restarts = restarts.take(qMakePair(cur.attachment, cur.statementId));
            log.statements.push_back(cur);
        } else if (prepareEvent) {
            int id = -1;
            const int shape = shapeOf(withoutBreaks(sql), &id);
            if (shape >= 0)
                ++log.shapes[shape].prepares;
        } else if (restartEvent) {
            ++restarts[qMakePair(cur.attachment, cur.statementId)];
        }
        cur = TStatement();
        sql.resize(0);
        sqlHash = 0;
        plan.resize(0);
    }
    // Since a header line closes the event before it, no event needs an end marker. The time is
    // copied into cur, cut to kTimeSize bytes. tablesFirst marks where this statement's rows will
    // start.
    void startEvent(QByteArrayView time, QByteArrayView event) {
        endEvent();
        inEvent = true;
        phase = Phase::Head;
        const TEventName& e = eventNamed(event, true);
        statementEvent = e.statement;
        prepareEvent = e.prepare;
        restartEvent = e.restart;
        errorEvent = e.error;
        cur.timeSize = quint8(std::min<qsizetype>(time.size(), TStatement::kTimeSize));
        std::memcpy(cur.time, time.data(), cur.timeSize);
        cur.failed = e.failed;
        cur.tablesFirst = log.tables.size();
    }
    // "\t/db/path (ATT_11, SYSDBA:NONE, UTF8, TCPv4:127.0.0.1/34086)"
    bool attachmentLine(QByteArrayView line) {
        if (!line.endsWith(')'))
            return false;
        // The path may hold parentheses: the last opening one is the attachment's.
        const void* open = memrchr(line.data(), '(', size_t(line.size()));
        const qsizetype at = open ? static_cast<const char*>(open) - line.data() : -1;
        if (at < 0 || !line.sliced(at).startsWith("(ATT_"))
            return false;
        // The parentheses are dropped and at most four parts are cut at ", ", so the fourth keeps
        // any later commas.
        QByteArrayView rest = line.sliced(at + 1, line.size() - at - 2);
        QByteArrayView parts[4];
        int count = 0;
        while (count < 4) {
            const qsizetype comma = textlines::find(rest, ", ");
            parts[count++] = comma < 0 ? rest : rest.first(comma);
            if (comma < 0)
                break;
            rest = rest.sliced(comma + 2);
        }
        // The part starts with "ATT_", checked above, so the rest is the number; anything else
        // leaves the attachment as it was.
        if (const auto n = number(parts[0].sliced(4)))
            cur.attachment = *n;
        if (count > 1) {
            const QByteArrayView ur = parts[1];
            const qsizetype colon = ur.indexOf(':');
            cur.user = textId(colon < 0 ? ur : ur.first(colon));
            cur.role = colon < 0 ? -1 : textId(ur.sliced(colon + 1));
        }
        if (count > 3)
            cur.remote = textId(parts[3]);
        return true;
    }
    void tableHeaderRead(QByteArrayView l) {
        // A header equal to the last one read keeps its ends and width without reading it again.
        if (l == tableHeader)
            return;
        QStringList titles;
        if (!readTableHeader(l, &titles, &ends))
            return;
        if (ends.size() > TTableRow::kMaxColumns) { // beyond what the plugin writes: the first ones kept
            ends.resize(TTableRow::kMaxColumns);
            titles = titles.mid(0, TTableRow::kMaxColumns);
        }
        tableHeader = l.toByteArray();
        width = fieldWidth(ends);
        // log.tableColumns keeps the longest list of titles met.
        if (log.tableColumns.isEmpty() || log.tableColumns.size() < titles.size())
            log.tableColumns = titles;
    }
    // Reads one line. A header starts an event. Outside an event, any line but a blank one or the
    // trace manager's announcement is unknown. Inside, the phase decides how the line is read, and
    // a line the header does not claim falls through to the body's rules.
    void line(QByteArrayView l) {
        ++log.lines;
        // Carriage returns are dropped, so logs with CRLF line ends read the same.
        while (!l.isEmpty() && l.back() == '\r')
            l.chop(1);
        QByteArrayView time, event;
        if (eventHeader(l, &time, &event)) {
            startEvent(time, event);
            return;
        }
        if (!inEvent) {
            // The trace manager's own announcement heads the console's trace files.
            if (!blankLine(l) && !l.startsWith("Trace session ID "))
                unknown(l);
            return;
        }
        switch (phase) {
        case Phase::Head:
            // The first blank line ends the header.
            if (l.isEmpty()) {
                phase = Phase::Body;
                return;
            }
            // "\t\t(TRA_42, ..." gives transaction 42: the number runs from byte 7 to the first
            // comma, or, when there is none, to the line's last byte.
            if (l.startsWith("\t\t(TRA_")) {
                const qsizetype comma = l.indexOf(',');
                if (const auto n = number(l.sliced(7, (comma < 0 ? l.size() - 1 : comma) - 7)))
                    cur.transaction = *n;
                return;
            }
            // Who ran it matters for the statements only.
            if (l.startsWith('\t') && (statementEvent || restartEvent) && attachmentLine(l))
                return;
            // Counters can come in the header, before any text.
            if (perfLine(l, &cur))
                return;
            if (l.startsWith('\t')) { // the process, the session's name, a service's name
                // Only a statement end's first line with a single tab is kept as its process;
                // lines with two tabs are not kept.
                if (statementEvent && cur.process < 0 && !l.startsWith("\t\t"))
                    cur.process = textId(trimmed(l));
                return;
            }
            // A line that fits none of the header's forms ends the header and is then read as the
            // body's.
            phase = Phase::Body;
            break; // read it as a line of the body
        case Phase::Sql:
            // A carets line closes the text and the plan follows; a counters or rows line closes
            // it with no plan after.
            if (l.startsWith("^^^^^^^^^^")) {
                phase = Phase::AfterSql;
                sqlEnded();
                return;
            }
            if (perfLine(l, &cur) || rowsLine(l, &cur.rows)) {
                phase = Phase::Tail;
                sqlEnded();
                return;
            }
            // Other events' texts are passed over without being kept.
            if (statementEvent || prepareEvent) {
                sql.append(l.data(), l.size());
                sql.append('\n');
            }
            return;
        case Phase::Tables:
            if (blankLine(l)) {
                phase = Phase::Tail;
                return;
            }
            // Star rules around the rows are passed over.
            if (l[0] == '*' && allOf(l, '*'))
                return;
            // Only statement ends keep their rows. A row stores only the counts present, in
            // tableCounts from t.first, and sets bit c of filled for each column c that has one.
            // Example: the cells -1, 5, -1, 7 store 5 and 7, with filled 0b1010.
            if (statementEvent) {
                qint64 cells[TTableRow::kMaxColumns];
                TTableRow t;
                t.first = log.tableCounts.size();
                t.table = textId(splitRow(l, ends, width, cells));
                t.columns = quint8(ends.size());
                for (int c = 0; c < ends.size(); ++c)
                    if (cells[c] >= 0) {
                        t.filled |= quint32(1) << c;
                        log.tableCounts.push_back(cells[c]);
                    }
                log.tables.push_back(t);
                ++cur.tablesCount;
            }
            return;
        default:
            break;
        }
        // Body and after the text.
        if (blankLine(l))
            return;
        // "Statement 123:" gives id 123: the number is cut between byte 10 and the closing colon.
        if (l.startsWith("Statement ") && l.endsWith(':')) {
            if (const auto n = number(l.sliced(10, l.size() - 11)))
                cur.statementId = *n;
            return;
        }
        // A dashes rule of at least ten bytes opens the statement's text.
        if (allOf(l, '-')) {
            phase = Phase::Sql;
            return;
        }
        // Counters or a rows count also end the plan.
        if (rowsLine(l, &cur.rows) || perfLine(l, &cur)) {
            phase = Phase::Tail; // what follows the counters is no plan
            return;
        }
        if (l.startsWith("Table ") && l.contains("Natural")) {
            tableHeaderRead(l);
            phase = Phase::Tables;
            return;
        }
        if (l.startsWith("Restarted ") && restartEvent)
            return;
        // After the text, any line not read above belongs to the plan.
        if (phase == Phase::AfterSql) {
            if (l.startsWith("param") && l.contains(" = "))
                return; // parameter values are not kept
            plan.append(l.data(), l.size());
            plan.append('\n');
            return;
        }
        // Messages of error events, and lines naming a procedure, trigger or function or starting
        // with a tab, are known forms that are not kept.
        if (errorEvent || l.startsWith("Procedure ") || l.startsWith("Trigger ") ||
            l.startsWith("Function ") || l.startsWith("\t"))
            return;
        unknown(l);
    }
};

// Merges b, the parser of the lines that follow this one's, into this one. Both pending events are
// closed first. b's texts and shapes are then found or added here, its rows and counts are placed
// after these, and its statements' references are translated through the maps built below.
void TParser::TState::append(TState& b) {
    endEvent();
    b.endEvent();
    // b's texts found among these or added: equal texts keep one index (plans are told apart so).
    // Those added stay in b's pool, kept alive by this one's.
    const qsizetype textCount = b.log.texts.size();
    std::vector<int> textMap(static_cast<size_t>(textCount));
    for (qsizetype i = 0; i < textCount; ++i) {
        const QByteArrayView t = b.log.texts[i];
        const size_t hash = textHash(t);
        int id = textIds.find(t, hash, log.texts.constData());
        if (id < 0) {
            id = int(log.texts.size());
            log.texts.push_back(t);
            textShapes.push_back(-1);
            textIds.insert(hash, id, log.texts.constData());
        }
        textMap[size_t(i)] = id;
    }
    log.pool->keep(b.log.pool);
    std::vector<int> shapeMap(static_cast<size_t>(b.log.shapes.size()));
    for (qsizetype i = 0; i < b.log.shapes.size(); ++i) {
        shapeMap[size_t(i)] = shapeFor(b.log.shapes[i].text);
        // Prepare counts of equal shapes are summed.
        log.shapes[shapeMap[size_t(i)]].prepares += b.log.shapes[i].prepares;
    }
    // A text folded here already keeps its shape; b's shape is copied only onto texts not yet
    // folded, so none is folded again.
    for (qsizetype i = 0; i < textCount; ++i)
        if (const int shape = b.textShapes[i]; shape >= 0 && textShapes[textMap[size_t(i)]] < 0)
            textShapes.ref(textMap[size_t(i)]) = shapeMap[size_t(shape)];
    const auto text = [&](int id) { return id >= 0 ? textMap[size_t(id)] : -1; };

    // b's counts and rows go after these, so each row's first index and each statement's
    // tablesFirst are shifted by these sizes.
    const qsizetype countBase = log.tableCounts.size(), tableBase = log.tables.size();
    if (const qsizetype n = b.log.tableCounts.size(); n > 0)
        std::memcpy(log.tableCounts.grow(n), b.log.tableCounts.constData(), size_t(n) * sizeof(qint64));
    for (TTableRow t : b.log.tables) {
        t.table = text(t.table);
        t.first += countBase;
        log.tables.push_back(t);
    }
    // Restarts still waiting here belong to b's first end of the same statement.
    QHash<QPair<qint64, qint64>, int> waiting = std::move(restarts);
    restarts.clear();
    for (TStatement st : b.log.statements) {
        st.sql = text(st.sql);
        st.plan = text(st.plan);
        st.user = text(st.user);
        st.role = text(st.role);
        st.remote = text(st.remote);
        st.process = text(st.process);
        st.shape = st.shape >= 0 ? shapeMap[size_t(st.shape)] : -1;
        st.tablesFirst += tableBase;
        if (!waiting.isEmpty())
            st.restarts += waiting.take(qMakePair(st.attachment, st.statementId));
        log.statements.push_back(st);
    }
    // Restarts whose statement b never ends stay waiting here, added to those b was still holding.
    for (auto it = waiting.cbegin(); it != waiting.cend(); ++it)
        restarts[it.key()] += it.value();
    for (auto it = b.restarts.cbegin(); it != b.restarts.cend(); ++it)
        restarts[it.key()] += it.value();

    // Event counts are summed by name; names met only in b are appended with their flags.
    for (const TEventName& e : b.eventNames) {
        auto it = std::find_if(eventNames.begin(), eventNames.end(),
                               [&](const TEventName& x) { return x.bytes == e.bytes; });
        if (it == eventNames.end())
            eventNames.push_back(e);
        else
            it->count += e.count;
    }
    if (log.tableColumns.size() < b.log.tableColumns.size())
        log.tableColumns = b.log.tableColumns;
    // b's kept unknown lines fill whatever room is left, their numbers shifted by the lines read
    // here.
    for (TUnknownLine u : b.log.unknown) {
        if (log.unknown.size() >= TLog::kMaxKeptUnknown)
            break;
        u.number += log.lines;
        log.unknown.push_back(u);
    }
    log.unknownCount += b.log.unknownCount;
    log.lines += b.log.lines;
}

TParser::TParser() : s_(new TState) {}
TParser::~TParser() {
    delete s_;
}
void TParser::addLine(QByteArrayView line) {
    s_->line(line);
}
void TParser::reserveFor(qint64 bytes) {
    // Upper bounds from the smallest events and rows the plugin writes: the room beyond what
    // the log fills is never touched.
    TState& s = *s_;
    // Example: for a 400 MB log this makes room for about a million statements, two million rows,
    // four million counts, half a million texts, and a 50 MB pool.
    s.log.statements.reserve(qsizetype(bytes / 400 + 16));
    s.log.tables.reserve(qsizetype(bytes / 200 + 16));
    s.log.tableCounts.reserve(qsizetype(bytes / 200 + 16) * 2);
    const qsizetype texts = qsizetype(bytes / 800 + 64);
    s.log.texts.reserve(texts);
    s.textShapes.reserve(texts);
    s.textIds.reserve(size_t(texts), s.log.texts.constData());
    s.log.pool->reserve(qsizetype(bytes / 8));
}
void TParser::append(TParser& later) {
    s_->append(*later.s_);
}
// Closes the pending event; take() does this itself.
void TParser::finish() {
    s_->endEvent();
}
// syncEvents rewrites log.events even from this const accessor, as the state lives behind the
// pointer.
const TLog& TParser::log() const {
    s_->syncEvents();
    return s_->log;
}
// Closes the pending event, fills the events' counts and moves the log out, leaving this parser's
// log moved from.
TLog TParser::take() {
    s_->endEvent();
    s_->syncEvents();
    return std::move(s_->log);
}

} // namespace tracelog
