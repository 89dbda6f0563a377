#pragma once
// The staging folder of one command, decided where it is used: the stored
// value is resolved once, the staging rule is applied to the value and to the
// folder it reached, and that folder is held open. Everything the command
// puts into, takes from, runs from or removes from the folder goes through
// `path()`, which names the held folder itself (child processes included),
// so a link swapped in or the folder moved after the check changes nothing
// the command touches.
#include <QString>

#include <memory>
#include <sys/types.h>

class CStagingFolder {
public:
    enum class Verdict { Held, NotSet, Refused, Missing, Changed };

    CStagingFolder(const CStagingFolder &) = delete;
    CStagingFolder &operator=(const CStagingFolder &) = delete;
    ~CStagingFolder();

    // The folder `stored` names. While a command holds a folder (`Use`), the
    // commands it runs get that same folder for the same value; otherwise
    // the value is resolved anew. With `make`, missing folders on the way are
    // made, each in the folder opened before it, no link followed.
    static std::shared_ptr<CStagingFolder> open(const QString &stored, bool make);

    Verdict verdict() const { return m_verdict; }
    bool held() const { return m_verdict == Verdict::Held; }
    // Why the folder is not held, in the rule's words ("a system folder", ...).
    const QString &problem() const { return m_problem; }
    // The sentence a command shows when the folder is not held.
    QString refusal() const;
    const QString &stored() const { return m_stored; }
    // The folder as messages name it (the stored value where it is opened).
    QString name() const;
    // The held folder, for file operations and for the programs a command
    // runs from it while the command lives.
    QString path() const { return m_path; }
    // The folder reached, as the host names it, its links resolved.
    const QString &reached() const { return m_reached; }
    int descriptor() const { return m_fd; }

    // Empties the held folder when it holds the tool's marker (a regular
    // file), keeping the marker; `why` says what stopped it otherwise.
    bool clearMarked(QString &why) const;
    // Puts the tool's marker into the held folder.
    bool mark() const;
    // True when the held folder holds the tool's marker.
    bool marked() const;

    // True while the stored value still leads, under the rule, to the held
    // folder; `why` says what changed otherwise.
    bool inPlace(QString &why) const;

    // Makes a held folder the one the commands run meanwhile get.
    class Use {
    public:
        explicit Use(std::shared_ptr<CStagingFolder> folder);
        ~Use();
        Use(const Use &) = delete;
        Use &operator=(const Use &) = delete;

    private:
        std::shared_ptr<CStagingFolder> m_previous;
    };

    // The folder one command holds from its first use on, in use for the
    // executors it runs meanwhile; opened again only when the stored value
    // has changed or nothing is held yet.
    class Hold {
    public:
        const CStagingFolder &folder(const QString &stored, bool make = false);
        // The folder asked for last, or null.
        const CStagingFolder *last() const { return m_folder.get(); }

    private:
        std::unique_ptr<Use> m_use;
        std::shared_ptr<CStagingFolder> m_folder;
    };

    // A path for a message: a path inside the folder in use given by the
    // folder's name instead of the held folder.
    static QString shown(const QString &path);

private:
    CStagingFolder() = default;
    // Resolves `stored`, applies the rule, opens what was reached.
    void resolve(bool make);

    QString m_stored, m_problem, m_reached, m_path;
    Verdict m_verdict = Verdict::NotSet;
    int m_fd = -1;
    dev_t m_device = 0;
    ino_t m_inode = 0;
};

using CStagingFolderPtr = std::shared_ptr<CStagingFolder>;
