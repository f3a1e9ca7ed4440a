// Data files that are not regular files (a FIFO, a device, a folder, links to them) and files
// that are too large: every reader refuses them at once, and the settings move them aside.
#include "platform/bookmarks/Bookmark.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/PlistValue.h"
#include "platform/foundation/ReadFile.h"
#include "platform/ubiquity/KeyValueStore.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;

namespace {

// Applies to a single guarded call, not to a whole test. FifoUnblocker waits just as long before
// it steps in.
constexpr int TimeLimitSeconds = 5;

// Runs f on a thread of its own; nothing when it has not returned within the time limit. A
// call that hangs is left behind, so the test fails instead of hanging (std::async would wait
// for it in the future's destructor).
template <typename F>
std::optional<std::invoke_result_t<F>> withinTimeLimit(F f)
{
    using R = std::invoke_result_t<F>;
    // The task is shared between this function and the thread, so it survives when the function
    // gives up and returns first. For the same reason f must hold what it needs by value: after a
    // timeout the caller's variables may be gone while f still runs.
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(f));
    std::future<R> result = task->get_future();
    std::thread([task] { (*task)(); }).detach();
    if (result.wait_for(std::chrono::seconds(TimeLimitSeconds)) != std::future_status::ready)
        return std::nullopt;
    // Does not wait any more, as the result is ready. An exception thrown by f comes out here.
    return result.get();
}

QByteArray encoded(const QString &path)
{
    // Callers take constData() from the temporary result, which lives until the end of the full
    // expression. The pointer must not be stored.
    return QFile::encodeName(path);
}

// For code that must run on the main thread: once it has run past the time limit, readers
// waiting on the FIFOs are given writers that close at once (a reader then sees the end), until
// it finishes; fired() tells.
class FifoUnblocker {
public:
    explicit FifoUnblocker(QStringList fifos)
        : thread_([this, fifos = std::move(fifos)] {
              // The thread starts inside the constructor, so done_ and fired_ must already exist.
              // A future taken after set_value() still finds the promise fulfilled.
              const std::future<void> done = done_.get_future();
              if (done.wait_for(std::chrono::seconds(TimeLimitSeconds)) == std::future_status::ready)
                  return;
              // Set before the first FIFO is opened, so a run that needed help is always recorded
              // as such.
              fired_ = true;
              // Repeated every 50 ms, since the code under test may open a FIFO again after the
              // first end of file.
              do {
                  for (const QString &fifo : fifos) {
                      // With O_NONBLOCK, opening a FIFO for writing fails at once when no reader
                      // has it open, instead of waiting for one. Without O_CREAT a missing path
                      // stays missing, so the list may name FIFOs that were not made. Nothing is
                      // written to whatever does open.
                      const int fd = ::open(encoded(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                      if (fd >= 0)
                          ::close(fd);
                  }
              } while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready);
          })
    {
    }
    // Destroying a std::thread that is still joinable ends the program, so the thread is joined
    // here when fired() has not done it.
    ~FifoUnblocker() { finish(); }
    FifoUnblocker(const FifoUnblocker &) = delete;
    FifoUnblocker &operator=(const FifoUnblocker &) = delete;

    bool fired()
    {
        // Joining first makes the answer final. It also ends the watch, so ask only after the
        // calls that might block.
        finish();
        return fired_;
    }

private:
    void finish()
    {
        // Runs a second time from the destructor after fired(). Setting the promise twice would
        // throw, and the joined thread tells that the work is done.
        if (!thread_.joinable())
            return;
        done_.set_value();
        thread_.join();
    }

    // These two are used by the thread and therefore stand before thread_. In the other order the
    // thread could touch them before they are constructed.
    std::promise<void> done_;
    std::atomic<bool> fired_ = false;
    std::thread thread_;
};

bool makeFifo(const QString &path)
{
    // Opening a FIFO for reading normally waits for a writer, and none comes in these tests. That
    // is what makes a careless reader hang.
    return ::mkfifo(encoded(path).constData(), 0600) == 0;
}

bool makeLink(const QString &target, const QString &path)
{
    // The target is stored as text and need not exist, which the dangling link below relies on.
    return ::symlink(encoded(target).constData(), encoded(path).constData()) == 0;
}

bool makeSparse(const QString &path, qint64 size)
{
    QFile f(path);
    // Growing a file with resize() writes no data. The added range reads as zeros, and on file
    // systems with sparse files it takes hardly any space.
    return f.open(QIODevice::WriteOnly) && f.resize(size);
}

std::optional<struct stat> lstatOf(const QString &path)
{
    // lstat() looks at a link itself, where stat() would report what it points at. It opens
    // nothing, so it cannot block on a FIFO.
    struct stat st {};
    if (::lstat(encoded(path).constData(), &st) != 0)
        return std::nullopt;
    return st;
}

QString linkTarget(const QString &path)
{
    char buffer[4096];
    // readlink() does not end the text with a zero byte, so the length it returns has to be passed
    // on. A failure, such as a path that is no link, gives a null string.
    const ssize_t n = ::readlink(encoded(path).constData(), buffer, sizeof buffer);
    return n < 0 ? QString() : QFile::decodeName(QByteArray(buffer, n));
}

// What can be found at a path in place of a data file.
enum class Item { Fifo, Folder, LinkToDevice, LinkToFifo, Oversized };

struct ItemRow {
    const char *name;
    Item item;
};

// Both tests of the readers below run over this table, so a new kind needs a row here and a case
// in place() and expectSameItem().
const ItemRow hostileItems[] = {
    {"FIFO", Item::Fifo},
    {"folder", Item::Folder},
    {"symbolic link to a character device", Item::LinkToDevice},
    {"symbolic link to a FIFO", Item::LinkToFifo},
    {"oversized file", Item::Oversized},
};

constexpr qint64 OversizedBytes = 65 * 1024 * 1024; // past every reader's limit

// Expects nothing at path yet, since mkfifo, mkdir and symlink refuse a name that is taken. The
// result tells whether the item was made.
bool place(Item item, const QString &path)
{
    switch (item) {
    case Item::Fifo:
        return makeFifo(path);
    case Item::Folder:
        // The file inside lets expectSameItem() tell the original folder from a new, empty one.
        return QDir().mkdir(path) && testsupport::writeFile(path + QStringLiteral("/inside"), "kept");
    case Item::LinkToDevice:
        return makeLink(QStringLiteral("/dev/zero"), path);
    case Item::LinkToFifo:
        // Makes a second entry beside the path, with ".fifo" added. removeItem() deletes it and
        // the key-value store's unblocker is told of it.
        return makeFifo(path + QStringLiteral(".fifo")) && makeLink(path + QStringLiteral(".fifo"), path);
    case Item::Oversized:
        return makeSparse(path, OversizedBytes);
    }
    return false;
}

void removeItem(const QString &path)
{
    // isDir() follows links, so a link is excluded explicitly. Otherwise the link to a folder
    // would be treated as the folder and its contents deleted. The unlink of the ".fifo" name at
    // the end fails without effect for the other kinds.
    if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
        QDir(path).removeRecursively();
    else
        ::unlink(encoded(path).constData());
    ::unlink(encoded(path + QStringLiteral(".fifo")).constData());
}

// The item, unchanged, at its new place.
void expectSameItem(Item item, const QString &path, const QString &origin)
{
    // A failed ASSERT leaves this helper, not the test that called it.
    const std::optional<struct stat> st = lstatOf(path);
    ASSERT_TRUE(st.has_value()) << "nothing at " << path.toStdString();
    switch (item) {
    case Item::Fifo:
        EXPECT_TRUE(S_ISFIFO(st->st_mode));
        break;
    case Item::Folder:
        EXPECT_TRUE(S_ISDIR(st->st_mode));
        EXPECT_EQ(testsupport::readFile(path + QStringLiteral("/inside")), QByteArray("kept"));
        break;
    case Item::LinkToDevice:
        EXPECT_TRUE(S_ISLNK(st->st_mode));
        EXPECT_EQ(linkTarget(path).toStdString(), "/dev/zero");
        break;
    case Item::LinkToFifo:
        EXPECT_TRUE(S_ISLNK(st->st_mode));
        // Moving a link does not change its text, so it still names the FIFO beside the original
        // path. This is the one case that needs origin.
        EXPECT_EQ(linkTarget(path), origin + QStringLiteral(".fifo"));
        break;
    case Item::Oversized:
        EXPECT_TRUE(S_ISREG(st->st_mode));
        EXPECT_EQ(st->st_size, OversizedBytes);
        break;
    }
}

} // namespace

TEST(ReadFile, ReadsRegularFilesOnly)
{
    const QString dir = testsupport::makeTempDir(QStringLiteral("readfile"));
    const QString file = dir + QStringLiteral("/file");
    ASSERT_TRUE(testsupport::writeFile(file, "twelve bytes"));
    ASSERT_TRUE(testsupport::writeFile(dir + QStringLiteral("/empty"), ""));
    ASSERT_TRUE(makeLink(file, dir + QStringLiteral("/link")));
    ASSERT_TRUE(makeLink(dir + QStringLiteral("/nothing"), dir + QStringLiteral("/dangling")));
    ASSERT_TRUE(makeFifo(dir + QStringLiteral("/fifo")));
    ASSERT_TRUE(makeLink(dir + QStringLiteral("/fifo"), dir + QStringLiteral("/fifo-link")));
    ASSERT_TRUE(makeLink(QStringLiteral("/dev/zero"), dir + QStringLiteral("/device-link")));
    // One byte more than the limit of 12 that its row sets.
    ASSERT_TRUE(makeSparse(dir + QStringLiteral("/large"), 13));

    // The limit is inclusive: the 12-byte file is read with a limit of 12, the 13-byte one is
    // refused. A dangling link and a path below a regular file count as missing, while a folder, a
    // FIFO and a device exist but cannot be read, which is another code.
    struct Row {
        const char *name;
        qint64 maxBytes;
        std::optional<QByteArray> bytes; // nothing: refused with code
        long long code;
    } rows[] = {
        {"file", 100, QByteArray("twelve bytes"), 0},
        {"empty", 100, QByteArray(""), 0},
        {"link", 100, QByteArray("twelve bytes"), 0},
        {"file", 12, QByteArray("twelve bytes"), 0},
        {"large", 12, std::nullopt, FileReadTooLargeError},
        {"missing", 100, std::nullopt, FileNoSuchFileError},
        {"dangling", 100, std::nullopt, FileNoSuchFileError},
        {"file/below", 100, std::nullopt, FileNoSuchFileError},
        {".", 100, std::nullopt, FileReadUnknownError},
        {"fifo", 100, std::nullopt, FileReadUnknownError},
        {"fifo-link", 100, std::nullopt, FileReadUnknownError},
        {"device-link", 100, std::nullopt, FileReadUnknownError},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.name) + " at most " + std::to_string(row.maxBytes));
        const QString path = dir + QLatin1Char('/') + QLatin1String(row.name);
        // path and maxBytes are captured by value because the thread may outlive this round of the
        // loop. The error travels back with the bytes for the same reason.
        const auto read = withinTimeLimit([path, maxBytes = row.maxBytes] {
            Error error;
            std::optional<QByteArray> bytes = readRegularFile(path, maxBytes, &error);
            return std::make_pair(std::move(bytes), error);
        });
        ASSERT_TRUE(read.has_value()) << "the read blocked";
        const auto &[bytes, error] = *read;
        // Compares the optionals, so a refusal where bytes were expected fails as well, and so
        // does the reverse.
        EXPECT_EQ(bytes, row.bytes);
        if (!row.bytes) {
            EXPECT_EQ(error.domain, CocoaErrorDomain);
            EXPECT_EQ(error.code, row.code) << error.description.toStdString();
        }
    }
}

// The settings start empty, the item is kept aside under the name a damaged file gets (a
// symbolic link itself, not what it points at), and the next write makes a regular file.
TEST(ReadFile, SettingsFileThatIsNoRegularFileIsMovedAside)
{
    for (const ItemRow &row : hostileItems) {
        SCOPED_TRACE(row.name);
        const QString path = testsupport::makeTempDir(QStringLiteral("hostile-settings")) + QStringLiteral("/s.plist");
        ASSERT_TRUE(place(row.item, path));
        // The pointer carries the settings object out of the thread that loaded it, so the test
        // can go on using it here.
        auto defaults = withinTimeLimit([path] { return std::make_unique<UserDefaults>(path); });
        ASSERT_TRUE(defaults.has_value()) << "loading the settings blocked";
        EXPECT_TRUE((*defaults)->dictionaryRepresentation().isEmpty());
        expectSameItem(row.item, path + QStringLiteral(".corrupt"), path);
        // The name is free again: the item was moved, not copied. lstat() would also notice a link
        // left behind.
        EXPECT_FALSE(lstatOf(path).has_value());

        (*defaults)->setInteger(QStringLiteral("after"), 7);
        EXPECT_TRUE((*defaults)->synchronize());
        const std::optional<struct stat> st = lstatOf(path);
        ASSERT_TRUE(st.has_value());
        EXPECT_TRUE(S_ISREG(st->st_mode));
        // A second object loads the path anew, so the 7 must have reached the disk and not just
        // the memory of the first.
        EXPECT_EQ(UserDefaults(path).integerForKey(QStringLiteral("after")), 7);
    }
}

// The other readers of data files: property lists, the bundle's information and string
// tables, the key-value store and the bookmark key.
TEST(ReadFile, OtherReadersRefuseWithoutBlocking)
{
    for (const ItemRow &row : hostileItems) {
        SCOPED_TRACE(row.name);
        const QString dir = testsupport::makeTempDir(QStringLiteral("hostile-readers"));

        const QString plist = dir + QStringLiteral("/x.plist");
        ASSERT_TRUE(place(row.item, plist));
        const auto read = withinTimeLimit([plist] { return readPlistFile(plist); });
        // There are two levels of optional here: the outer one is empty when the call hung, the
        // inner one when the reader refused the item.
        ASSERT_TRUE(read.has_value()) << "readPlistFile blocked";
        EXPECT_FALSE(read->has_value());

        const QString resources = dir + QStringLiteral("/Resources");
        ASSERT_TRUE(QDir().mkpath(resources + QStringLiteral("/en.lproj")));
        ASSERT_TRUE(place(row.item, resources + QStringLiteral("/Info.plist")));
        ASSERT_TRUE(place(row.item, resources + QStringLiteral("/en.lproj/Localizable.strings")));
        // Both questions are asked inside the time limit, so reading a file as late as the first
        // question is covered as well as reading it in the constructor.
        const auto bundle = withinTimeLimit([resources] {
            const Bundle bundle(resources);
            return std::make_pair(bundle.infoDictionary(), bundle.localizedString(QStringLiteral("Key")));
        });
        ASSERT_TRUE(bundle.has_value()) << "the bundle blocked";
        EXPECT_TRUE(bundle->first.isEmpty());
        // Without a readable string table the key itself comes back.
        EXPECT_EQ(bundle->second.toStdString(), "Key");

        const QString store = dir + QStringLiteral("/KeyValueStore.json");
        ASSERT_TRUE(place(row.item, store));
        {
            // The store watches its file, so it stays on this thread.
            FifoUnblocker unblocker({store, store + QStringLiteral(".fifo")});
            // The unblocker is declared first because the constructor may already read the file.
            // fired() comes last in the block, as it ends the watch.
            KeyValueStore kv(store);
            EXPECT_TRUE(kv.dictionaryRepresentation().isEmpty());
            EXPECT_FALSE(kv.synchronize()) << "a store file that cannot be read";
            EXPECT_FALSE(unblocker.fired()) << "the key-value store blocked";
        }

        const QString key = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            + QStringLiteral("/Skerrit/bookmark.key");
        ASSERT_TRUE(QDir().mkpath(QFileInfo(key).path()));
        const QString kept = key + QStringLiteral(".kept");
        // The rename fails when there is no key yet, so its result tells whether one has to be put
        // back. It also clears the name for place().
        const bool hadKey = QFile::rename(key, kept);
        ASSERT_TRUE(place(row.item, key));
        const auto bookmark = withinTimeLimit([dir] { return Bookmark::create(dir); });
        // The item is removed and the earlier key restored before the checks, because a failed
        // ASSERT leaves the test at once and would leave the item for later tests to trip over.
        removeItem(key);
        if (hadKey)
            QFile::rename(kept, key);
        ASSERT_TRUE(bookmark.has_value()) << "making a bookmark blocked";
        EXPECT_FALSE(bookmark->has_value()) << "the key file is not a regular file";
    }
}
