#pragma once
// The staging folder of one command, decided where it is used: the stored
// value is resolved once, the staging rule is applied to the value and to the
// folder it reached, and that folder is held open. Everything the command
// itself puts into, takes from or removes from the folder goes through
// `path()`, which names the held folder inside this process, so a link
// swapped in or the folder moved after the check changes nothing the
// command touches. What leaves the process (a child's arguments and input
// file, a redirection, a log line, an audit record) names the folder by the
// host's path for it (`handed`), checked to lead to the held folder by a way
// only root can change.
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
    // The folder as messages name it: the host's path for a held folder,
    // else the stored value where it is opened.
    QString name() const;
    // The held folder, for this process's own file operations; never handed
    // to another program or named outside the process.
    QString path() const { return m_path; }
    // The held folder as the host's path for it, its links resolved (inside
    // a test root, where the root holds it), for messages.
    const QString &hostName() const { return m_handed; }
    // The same path to hand to another program: checked to lead still to
    // the held folder with no link on the way, each folder from "/" down
    // changeable only by root. Empty when it does not, with `why` the
    // refusal ("Staging directory ... is refused as ...").
    QString handedName(QString &why) const;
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

    // A path for a message: a path inside a held folder given by the host's
    // path for the folder instead (`hostName`).
    static QString shown(const QString &path);
    // A path to hand to another program: a path inside a held folder given
    // by the checked host's path for the folder (`handedName`), empty with
    // `why` when the check fails; any other path as it is.
    static QString handed(const QString &path, QString &why);

private:
    CStagingFolder() = default;
    // Resolves `stored`, applies the rule, opens what was reached.
    void resolve(bool make);
    // Why the host's path no longer leads to the held folder by a trusted
    // way, in the rule's words; empty when it does.
    QString wayProblem() const;

    QString m_stored, m_problem, m_reached, m_path, m_handed;
    Verdict m_verdict = Verdict::NotSet;
    int m_fd = -1;
    dev_t m_device = 0;
    ino_t m_inode = 0;
};

using CStagingFolderPtr = std::shared_ptr<CStagingFolder>;
