// Start-up of the real program on an X server: from the start of the process to every note's
// tab window mapped (as the X server reports it), for N generated notes (1 KB each, one in ten an
// RTFD with a picture), against reading the same files' bytes in the same run. Also the
// process's peak memory beyond a start with no notes, and its CPU use once idle.
//
//   xvfb-run -s "-screen 0 2720x900x24" build-release/bench/bench_startup_x11 100 1000 10000
//
// The program is taken from ../bin/Skerrit beside this binary, or $SKERRIT_PROGRAM.

#include "platform/text/RtfWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <xcb/xcb.h>

#include <poll.h>

#include <csignal>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// Cycles the notes over four anchors and spreads them along each edge, so the tabs do not all land
// on one spot. The files go straight into folder, which is created first if it is not there.
void makeNotes(const QString &folder, int count)
{
    QDir().mkpath(folder);
    // The sentence has 40 characters, so 24 copies give 960, which left(1000) below keeps whole.
    const QString filler = QStringLiteral("A line of a note with some words in it. ").repeated(24);
    for (int i = 0; i < count; ++i) {
        platform::AttributedString text(filler.left(1000));
        platform::DocumentAttributes attributes;
        const int anchor = i % 4;
        // Moves on one step every fourth note, after each anchor has had one. Note 10 has anchor 2
        // and step 10 / 4 = 2, so along is 0.05 + 0.9 * 2 / 97, about 0.069. It stays between 0.05
        // and 0.95 and repeats after 388 notes.
        const double along = 0.05 + 0.9 * double(i / 4 % 97) / 97.0;
        // The anchor fixes one coordinate at 0 or 1 and along gives the other: anchors 0 and 1 fix
        // locationY, anchors 2 and 3 fix locationX. Both locations are written as quoted strings,
        // the anchor as a plain number.
        attributes.comment = QStringLiteral("{\"anchor\":%1,\"locationX\":\"%2\",\"locationY\":\"%3\",\"screenIndex\":0}")
                                 .arg(anchor)
                                 .arg(anchor == 2 ? 0.0 : anchor == 3 ? 1.0 : along)
                                 .arg(anchor == 0 ? 0.0 : anchor == 1 ? 1.0 : along);
        if (i % 10 == 0) {
            platform::TextAttributes picture;
            picture.setAttachment(platform::TextAttachment(
                platform::FileWrapper::regularFile(QByteArray(20000, 'p'), QStringLiteral("picture.png"))));
            // U+FFFC is the object replacement character: the attachment is an attribute and needs
            // a character of the text to sit on.
            text.append(QString(QChar(0xFFFC)), picture);
            platform::RtfWriter::writePackage(text, attributes).writeToPath(folder + QStringLiteral("/Note %1.rtfd").arg(i));
        } else {
            QFile f(folder + QStringLiteral("/Note %1.rtf").arg(i));
            if (f.open(QIODevice::WriteOnly))
                f.write(platform::RtfWriter::write(text, attributes));
        }
    }
}

// Reads every byte of every file below folder, as a program that only reads them would.
double readSeconds(const QString &folder)
{
    QElapsedTimer t;
    t.start();
    qint64 total = 0;
    // An RTFD is a folder, so without Subdirectories the pictures and the text inside the packages
    // would not be read.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            total += f.readAll().size();
    }
    // The sum is never negative, so nothing is printed; the test only gives the bytes read a use.
    if (total < 0)
        std::puts("");
    return t.nsecsElapsed() / 1e9;
}

// Mapped top-level windows of the process, asking the X server for all of them at once.
int mappedWindowsOf(xcb_connection_t *c, xcb_window_t root, uint32_t pid, xcb_atom_t pidAtom)
{
    // Lists only the direct children of the root. The children array points into this reply, so
    // the reply is freed last.
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (!tree)
        return 0;
    const int n = xcb_query_tree_children_length(tree);
    const xcb_window_t *children = xcb_query_tree_children(tree);
    std::vector<xcb_get_window_attributes_cookie_t> attributes(n);
    std::vector<xcb_get_property_cookie_t> pids(n);
    // Sends both requests for every window before the first reply is awaited, so the whole check
    // costs about two round trips instead of two per window.
    for (int i = 0; i < n; ++i) {
        attributes[i] = xcb_get_window_attributes(c, children[i]);
        pids[i] = xcb_get_property(c, 0, children[i], pidAtom, XCB_ATOM_CARDINAL, 0, 1);
    }
    int mapped = 0;
    for (int i = 0; i < n; ++i) {
        xcb_get_window_attributes_reply_t *a = xcb_get_window_attributes_reply(c, attributes[i], nullptr);
        xcb_get_property_reply_t *p = xcb_get_property_reply(c, pids[i], nullptr);
        // A window without the property gives a value of length 0, and one destroyed since the
        // tree query gives a null reply; neither is counted. Four bytes are the one 32-bit process
        // id asked for.
        const bool ours = p && xcb_get_property_value_length(p) == 4 && *static_cast<uint32_t *>(xcb_get_property_value(p)) == pid;
        if (a && ours && a->map_state == XCB_MAP_STATE_VIEWABLE)
            ++mapped;
        free(a);
        free(p);
    }
    free(tree);
    return mapped;
}

// Follows the maps and unmaps of the root window's children through their notify events, so
// that waiting for the program costs the X server almost nothing (a poll of every window
// would compete with the program for the server).
class MapWatch {
public:
    // Selects the events once for the life of the connection. The flush is needed because xcb
    // buffers requests, and maps made before the server gets this one would not be reported.
    MapWatch(xcb_connection_t *c, xcb_window_t root, xcb_atom_t pidAtom) : c_(c), pidAtom_(pidAtom)
    {
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c_, root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c_);
    }

    // Starts a new run: events still queued from the run before are thrown away, so its windows do
    // not enter the new sets.
    void reset(uint32_t pid)
    {
        drain();
        pid_ = pid;
        owner_.clear();
        mapped_.clear();
    }

    // Reads what has arrived; asks once per new window whose it is.
    int mappedCount()
    {
        std::vector<xcb_window_t> fresh;
        while (xcb_generic_event_t *e = xcb_poll_for_event(c_)) {
            // The top bit is set on events that another client sent; masking it leaves the event
            // type.
            switch (e->response_type & 0x7f) {
            case XCB_MAP_NOTIFY: {
                const xcb_window_t w = reinterpret_cast<xcb_map_notify_event_t *>(e)->window;
                mapped_.insert(w);
                // A window that was unmapped and is mapped again still has its owner on record, so
                // it is not asked about twice.
                if (!owner_.count(w))
                    fresh.push_back(w);
                break;
            }
            case XCB_UNMAP_NOTIFY: mapped_.erase(reinterpret_cast<xcb_unmap_notify_event_t *>(e)->window); break;
            case XCB_DESTROY_NOTIFY: {
                const xcb_window_t w = reinterpret_cast<xcb_destroy_notify_event_t *>(e)->window;
                mapped_.erase(w);
                // The server may give the id to a new window later, so the old owner must be
                // forgotten.
                owner_.erase(w);
                break;
            }
            default: break;
            }
            free(e);
        }
        std::vector<xcb_get_property_cookie_t> cookies;
        for (xcb_window_t w : fresh)
            cookies.push_back(xcb_get_property(c_, 0, w, pidAtom_, XCB_ATOM_CARDINAL, 0, 1));
        for (size_t i = 0; i < fresh.size(); ++i) {
            xcb_get_property_reply_t *p = xcb_get_property_reply(c_, cookies[i], nullptr);
            // 0 stands for no readable process id. It matches no program and still counts as an
            // answer, so the window is not asked about again.
            owner_[fresh[i]] = p && xcb_get_property_value_length(p) == 4 ? *static_cast<uint32_t *>(xcb_get_property_value(p)) : 0;
            free(p);
        }
        int count = 0;
        for (xcb_window_t w : mapped_)
            count += owner_[w] == pid_;
        return count;
    }

    // Waits up to ms for the next events.
    void wait(int ms)
    {
        // Events that xcb read while waiting for a reply are already in its own queue and do not
        // wake this poll, so ms also limits how long they go unnoticed.
        pollfd fd = {xcb_get_file_descriptor(c_), POLLIN, 0};
        ::poll(&fd, 1, ms);
    }

private:
    void drain()
    {
        while (xcb_generic_event_t *e = xcb_poll_for_event(c_))
            free(e);
    }

    xcb_connection_t *c_;
    xcb_atom_t pidAtom_;
    uint32_t pid_ = 0;
    // Process id by window; entries outlive an unmap and go on destroy or reset.
    std::unordered_map<xcb_window_t, uint32_t> owner_;
    std::unordered_set<xcb_window_t> mapped_;
};

// Returns -1 if the process is gone or has no such line. The field must include its colon, as the
// number is taken from right behind it: "VmHWM:   51234 kB" gives 51234.
long statusKilobytes(qint64 pid, const char *field)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// User plus system time of the process so far, or -1 if it cannot be read.
double cpuSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    // The program's name stands in parentheses and may itself hold spaces or parentheses, so
    // counting starts after the last one. Index 0 is then the third field of the line, the state,
    // and indexes 11 and 12 are fields 14 and 15, user and system time in clock ticks. At 100
    // ticks a second, 150 and 50 make 2.0 s.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return (fields.at(11).toLongLong() + fields.at(12).toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// A value of -1 means not measured; main takes a negative seconds as a run without a result.
struct Run {
    double opening = -1;   // to the program's "opening N notes" line: its own start-up
    double seconds = -1;   // to every tab mapped
    long peakKilobytes = -1;
    double idleCpu = -1;   // CPU seconds used in 2 s of quiet afterwards
};

// Works in two stages: first it reads the program's output until the opening line, then it follows
// the windows. With count 0 any number of windows is enough, so that run ends once 1.5 s have
// passed.
Run runProgram(const QString &program, const QString &home, int count, xcb_connection_t *c, xcb_window_t root, xcb_atom_t pidAtom,
               MapWatch &watch)
{
    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The XDG variables are set along with HOME because inherited values would take precedence
    // over the folders below it.
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    app.setProcessEnvironment(env);
    // Finds the opening line whether the program writes it to standard output or standard error.
    app.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer t;
    t.start();
    app.start(program, {});
    Run run;
    if (!app.waitForStarted(10000))
        return run;
    const uint32_t pid = uint32_t(app.processId());
    watch.reset(pid);
    // Two minutes plus 20 ms a note: 320 s for 10000 notes.
    const qint64 limitMs = 120000 + qint64(count) * 20;
    QByteArray out;
    while (t.elapsed() < limitMs && app.state() == QProcess::Running) {
        if (run.opening < 0) {
            app.waitForReadyRead(1);
            // The output is collected, so a line split between two reads is still found.
            out += app.readAll();
            if (out.contains("opening "))
                run.opening = t.nsecsElapsed() / 1e9;
            continue;
        }
        // The events say when; one look at every window confirms it.
        if (watch.mappedCount() >= count && (count > 0 || t.elapsed() > 1500)) {
            // Taken before the confirming query, so that its round trips do not count as start-up
            // time.
            const double seconds = t.nsecsElapsed() / 1e9;
            if (mappedWindowsOf(c, root, pid, pidAtom) >= count) {
                run.seconds = seconds;
                break;
            }
        }
        watch.wait(count > 0 ? 5 : 100);
    }
    if (run.seconds >= 0) {
        // Lets the work that follows the last map settle before the idle measurement.
        QThread::msleep(500);
        const double before = cpuSeconds(app.processId());
        QThread::sleep(2);
        run.idleCpu = cpuSeconds(app.processId()) - before;
        // Must be read before the program is ended, since its /proc entry goes with it.
        run.peakKilobytes = statusKilobytes(app.processId(), "VmHWM:");
    }
    ::kill(pid_t(app.processId()), SIGTERM);
    if (!app.waitForFinished(30000))
        app.kill();
    app.waitForFinished(5000);
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication qapp(argc, argv);
    QList<int> counts;
    for (int i = 1; i < argc; ++i)
        counts << QByteArray(argv[i]).toInt();
    if (counts.isEmpty())
        counts = {100, 1000};
    QString program = qEnvironmentVariable("SKERRIT_PROGRAM");
    if (program.isEmpty())
        program = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/Skerrit");
    if (!QFileInfo(program).isExecutable()) {
        std::fprintf(stderr, "no program at %s\n", qPrintable(program));
        return 2;
    }
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "no X server (DISPLAY)\n");
        return 2;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // The 11 is the length of the name. The 0 has the server create the atom if no client has used
    // it yet, so the id is known before the program starts.
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 11, "_NET_WM_PID"), nullptr);
    const xcb_atom_t pidAtom = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(atom);

    MapWatch watch(c, root, pidAtom);

    auto freshHome = [](QTemporaryDir &dir) {
        for (const char *sub : {"/.config", "/.local/share", "/.cache", "/runtime"})
            QDir().mkpath(dir.path() + QLatin1String(sub));
        // The XDG rules want the runtime folder open to its owner only.
        QFile::setPermissions(dir.path() + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return dir.path();
    };
    QTemporaryDir emptyHome;
    // The run without notes comes first, as its peak memory is subtracted in every later row.
    const Run empty = runProgram(program, freshHome(emptyHome), 0, c, root, pidAtom, watch);
    std::printf("%8s %10s %10s %10s %14s %14s %10s\n", "notes", "start (s)", "read (s)", "mapped (s)", "beyond read", "memory/note", "idle CPU");
    std::printf("%8d %10.3f %10s %10s %14s %11ld KB %9.2fs\n", 0, empty.opening, "-", "-", "-", empty.peakKilobytes, empty.idleCpu);
    for (int count : counts) {
        // Removed with its notes at the end of each pass, so no count sees the files of another.
        QTemporaryDir home;
        const QString h = freshHome(home);
        const QString notes = h + QStringLiteral("/.local/share/Skerrit");
        makeNotes(notes, count);
        // Runs before the program, so the files have been read once by the time it opens them.
        const double read = readSeconds(notes);
        const Run run = runProgram(program, h, count, c, root, pidAtom, watch);
        if (run.seconds < 0) {
            std::printf("%8d %10.3f %10.3f %10s\n", count, run.opening, read, "timed out");
            continue;
        }
        // What opening the notes and mapping their tabs costs beyond reading their bytes.
        const double beyond = (run.seconds - run.opening - read) / count * 1000.0;
        // With peaks of 60000 KB and 50000 KB, 1000 notes come to 10 KB each.
        const double perNote = double(run.peakKilobytes - empty.peakKilobytes) / count;
        std::printf("%8d %10.3f %10.3f %10.3f %11.3f ms %11.1f KB %9.2fs\n", count, run.opening, read, run.seconds, beyond,
                    perNote, run.idleCpu);
        // Shows each row at once even when the output goes to a pipe, as the next count can take
        // minutes.
        std::fflush(stdout);
    }
    xcb_disconnect(c);
    return 0;
}
