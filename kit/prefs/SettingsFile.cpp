/*
 * Reads, stamps, locks and replaces one settings file. A read goes from the path through size and
 * type checks to parseSettingsText, which accepts the whole text or none of it; a write goes
 * through settingsText into a temporary file that is renamed over the old one. The lock is
 * separate from both: a caller that reads, merges and replaces has to hold it around all three
 * steps.
 */
#include "kit/prefs/SettingsFile.h"

#include "kit/prefs/StateReader.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#define RUVI_POSIX_FILES 1
#else
#define RUVI_POSIX_FILES 0
#endif

namespace family
{
namespace
{
const juce::Identifier propertiesTag { "PROPERTIES" };
const juce::Identifier valueTag { "VALUE" };
const juce::Identifier nameAttribute { "name" };
const juce::Identifier valAttribute { "val" };

SettingsContents unreadable()
{
    return { SettingsStatus::unreadable, {} };
}

#if RUVI_POSIX_FILES
// Reads a regular file of at most maxSettingsBytes from an open descriptor.
SettingsContents readDescriptor (int fd)
{
    struct stat info
    {
    };
    // Checked on the open descriptor, so the file examined is the file read even if the path is
    // replaced meanwhile. A folder can be opened too and is turned away here.
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode) || info.st_size > (off_t) maxSettingsBytes)
        return unreadable();

    // One byte past the limit tells a file that grew since fstat from one that did not.
    std::string text (maxSettingsBytes + 1, '\0');
    size_t got = 0;
    while (got < text.size())
    {
        // A read may return less than asked for, so the loop goes on to the end of the file or a
        // full buffer.
        const auto n = ::read (fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return unreadable();
        if (n == 0)
            break;
        got += (size_t) n;
    }
    if (got > maxSettingsBytes)
        return unreadable();
    // The default status is missing, so a later write may replace the empty file.
    if (got == 0)
        return {}; // an empty file holds nothing to keep
    text.resize (got);
    return parseSettingsText (text);
}

std::int64_t nanoseconds (const struct timespec& t)
{
    // Widened before multiplying: 3 s and 5 ns give 3000000005, more than a signed 32-bit integer
    // holds.
    return (std::int64_t) t.tv_sec * 1000000000 + (std::int64_t) t.tv_nsec;
}
#endif
} // namespace

SettingsContents parseSettingsText (std::string_view text)
{
    StateLimits limits;
    limits.maxTextBytes = maxSettingsBytes;
    // The root is depth 1 and its children depth 2; deeper nesting or a third attribute fails the
    // whole text.
    limits.maxDepth = 2;
    limits.maxAttributes = 2;
    // Every element takes more than eight bytes, so none is ever dropped for the budget.
    limits.maxUnknownElements = (int) (maxSettingsBytes / 8);

    const auto root = readStateText (
        text,
        propertiesTag,
        [] (const juce::String&) { return false; },
        limits);
    // readStateText matches the root's name without regard to case, so a lower-case root gets this
    // far and is refused here.
    if (! root.isValid() || root.getType() != propertiesTag || root.getNumProperties() != 0)
        return unreadable();

    SettingsContents contents { SettingsStatus::readable, {} };
    for (const auto& child : root)
    {
        // With two attributes at most, having both name and val means having nothing else. One odd
        // child refuses the whole file, since a rewrite would lose what it held.
        if (child.getType() != valueTag || ! child.hasProperty (nameAttribute) || ! child.hasProperty (valAttribute))
            return unreadable();
        const auto key = child[nameAttribute].toString();
        if (key.isEmpty())
            return unreadable();
        contents.values[key] = child[valAttribute].toString(); // of a repeated key the last counts
    }
    return contents;
}

SettingsContents readSettingsFile (const juce::File& file)
{
#if RUVI_POSIX_FILES
    // Non-blocking, so that a FIFO at the path cannot hold the caller.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    // No such file, or a parent that is not a folder, counts as missing. Any other failure, such
    // as denied access, is unreadable, which keeps the store from overwriting the file.
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? SettingsContents {} : unreadable();
    auto contents = readDescriptor (fd);
    ::close (fd);
    return contents;
#else
    if (! file.exists())
        return {};
    if (! file.existsAsFile() || file.getSize() > (juce::int64) maxSettingsBytes)
        return unreadable();
    juce::MemoryBlock data;
    // The size is tested again in case the file grew before it was loaded.
    if (! file.loadFileAsData (data) || data.getSize() > maxSettingsBytes)
        return unreadable();
    if (data.getSize() == 0)
        return {};
    return parseSettingsText ({ static_cast<const char*> (data.getData()), data.getSize() });
#endif
}

SettingsStamp stampOf (const juce::File& file)
{
    SettingsStamp stamp;
#if RUVI_POSIX_FILES
    struct stat info
    {
    };
    // stat follows links, so a linked file's stamp is its target's. A failure of any kind reads as
    // no file.
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = (std::uint64_t) info.st_dev;
    stamp.inode = (std::uint64_t) info.st_ino;
    stamp.size = (std::uint64_t) info.st_size;
#if JUCE_MAC
    stamp.modifiedNs = nanoseconds (info.st_mtimespec);
    // The change time moves even when a tool sets the modification time back, so such an edit
    // still alters the stamp.
    stamp.changedNs = nanoseconds (info.st_ctimespec);
#else
    stamp.modifiedNs = nanoseconds (info.st_mtim);
    stamp.changedNs = nanoseconds (info.st_ctim);
#endif
#else
    if (! file.exists())
        return stamp;
    stamp.exists = true;
    stamp.size = (std::uint64_t) file.getSize();
    stamp.modifiedNs = file.getLastModificationTime().toMilliseconds() * 1000000;
#endif
    return stamp;
}

juce::String settingsText (const SettingsValues& values)
{
    juce::XmlElement root (propertiesTag.toString());
    for (const auto& [key, value] : values)
    {
        auto* element = root.createNewChildElement (valueTag.toString());
        element->setAttribute (nameAttribute, key);
        element->setAttribute (valAttribute, value);
    }
    return root.toString();
}

bool replaceSettingsFile (const juce::File& file, const SettingsValues& values)
{
    // A link (a dotfiles manager's, say) stays a link: the file it points to is replaced.
    const auto target = file.isSymbolicLink() ? file.getLinkedTarget() : file;
    if (target.isDirectory() || target.getParentDirectory().createDirectory().failed())
        return false;

    // Made beside the target, so the rename stays within one file system. On an early return its
    // destructor deletes it.
    const juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    {
        // The stream closes at the end of this block, before the rename, which Windows can refuse
        // for an open file.
        juce::FileOutputStream out (temporary.getFile());
        if (! out.openedOk() || ! out.writeText (settingsText (values), false, false, "\n"))
            return false;
        out.flush(); // and to the disk, so a crash leaves the old file or the new, never half of one
        if (out.getStatus().failed())
            return false;
    }

    namespace fs = std::filesystem;
    const fs::path from (temporary.getFile().getFullPathName().toStdString());
    const fs::path to (target.getFullPathName().toStdString());
    std::error_code error;
    if (const auto old = fs::status (to, error); ! error && fs::exists (old))
        fs::permissions (from, old.permissions(), fs::perm_options::replace, error);
    // Failing to copy the permissions does not fail the write; the rename alone decides the
    // result.
    error.clear();
    fs::rename (from, to, error);
    return ! error;
}

SettingsFileLock::SettingsFileLock (const juce::File& file)
{
#if RUVI_POSIX_FILES
    // The lock sits on a file of its own because replaceSettingsFile puts a new inode at the
    // settings path, and a lock on the old one would no longer keep anyone out. Plugins.settings
    // gets .Plugins.settings.lock. The folder must exist already, or the open fails and the lock
    // is not held.
    const auto lockFile = file.getSiblingFile ("." + file.getFileName() + ".lock");
    descriptor = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    if (descriptor < 0)
        return;
    // Writes take milliseconds; a holder that long gone astray does not stop this one.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (2);
    // Attempts that do not block, 2 ms apart, make the deadline possible, as a waiting flock has
    // none.
    while (::flock (descriptor, LOCK_EX | LOCK_NB) != 0)
    {
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() > giveUp)
        {
            ::close (descriptor);
            descriptor = -1;
            return;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
#else
    juce::ignoreUnused (file);
#endif
}

SettingsFileLock::~SettingsFileLock()
{
#if RUVI_POSIX_FILES
    if (descriptor >= 0)
        ::close (descriptor); // closing releases the lock
#endif
}
} // namespace family
