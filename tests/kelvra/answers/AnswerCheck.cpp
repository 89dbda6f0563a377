/*
 * Turns batches of captured kelvra runs into verdicts or comparable rows by handing them to Python
 * scripts held in string constants. Both batch functions write each run's output to a temporary
 * root as a file named by its index, start the interpreter once per batch, and match its printed
 * lines back to the runs: checkAnswers by line order, objectRows by the index that starts a line.
 * File names, script arguments and the shape of the printed lines are a contract between C++ and
 * script, to be changed together. statusMember searches one answer's text directly.
 */
#include "AnswerCheck.h"

#include <sstream>

#include "E2EHelpers.h"
#include "TempRoot.h"

namespace answers {
namespace {

// Reads "<n>.out" and "<n>.info" (JSON flag and exit code) for n = 0, 1, ...,
// "<n>.ref" (a clean answer) where there is one, and "<n>.partial" where the
// answer may leave members and rows of it out, and prints one line per
// answer: "ok" or what is wrong. A row of a table is named by the table's
// place in the document and the row's first member.
const char *const kScript = R"(import sys, os, re, json, xml.etree.ElementTree as ET
d = sys.argv[1]
def document(data):
    root = ET.fromstring(data)
    lst = root.find('list')
    assert root.tag == 'output' and lst is not None and lst.get('type') == 'string', 'not the envelope'
    s = lst.find('string')
    assert s is not None and len(root) == 1 and len(lst) == 1 and len(s) == 0, 'not the envelope'
    return s.text or ''
clock = re.compile(r'[0-9]{2}/[0-9]{2}/[0-9]{4},? [0-9]{2}:[0-9]{2}:[0-9]{2}|[0-9]{4}-[0-9]{2}-[0-9]{2}[ T][0-9]{2}:[0-9]{2}:[0-9]{2}'
                   r'|[0-9]{1,2}/[0-9]{1,2}/[0-9]{2,4}|[0-9]{2}:[0-9]{2}:[0-9]{2}')
def timeless(v):
    return clock.sub('<now>', v) if isinstance(v, str) else v
# The first place where the answer's values differ from the clean one's.
def differ(want, have, place):
    if isinstance(want, dict) and isinstance(have, dict):
        if list(want) != list(have):
            return '%s: members %s, clean %s' % (place, list(have)[:8], list(want)[:8])
        for k in want:
            other = differ(want[k], have[k], place + '/' + k)
            if other:
                return other
        return None
    if isinstance(want, list) and isinstance(have, list):
        if len(want) != len(have):
            return '%s: %d entries, clean %d' % (place, len(have), len(want))
        for k, (w, h) in enumerate(zip(want, have)):
            other = differ(w, h, '%s[%d]' % (place, k))
            if other:
                return other
        return None
    if timeless(want) != timeless(have):
        return '%s: %r, clean %r' % (place, have, want)
    return None
# The first member, entry or value of the answer that the clean one does not
# show: members and entries may be left out, in the clean one's order, a
# number that counts the entries of a list beside it counts those shown, and
# a value may be what its view shows for one it could not read (an
# enclosure processor's texts in show all).
unreadable = {'ProdID': '-', 'VendorSpecific': '-'}
def shownUnread(place, have):
    key = place.rsplit('/', 1)[-1]
    return '/Enclosure Information[' in place and unreadable.get(key) == have
def counts(node, k):
    return [s for s in node if isinstance(node[s], list) and len(node[s]) == node[k]] if type(node[k]) is int else []
def beyond(want, have, place):
    if isinstance(want, dict) and isinstance(have, dict):
        if [k for k in want if k in have] != list(have):
            return '%s: members %s, clean %s' % (place, list(have)[:8], list(want)[:8])
        for k in have:
            if set(counts(want, k)) & set(counts(have, k)):
                continue
            other = beyond(want[k], have[k], place + '/' + k)
            if other:
                return other
        return None
    if isinstance(want, list) and isinstance(have, list):
        if len(want) == len(have):
            for k, (w, h) in enumerate(zip(want, have)):
                other = beyond(w, h, '%s[%d]' % (place, k))
                if other:
                    return other
            return None
        at = 0
        for k, h in enumerate(have):
            while at < len(want) and beyond(want[at], h, place):
                at += 1
            if at == len(want):
                return '%s[%d]: an entry the clean answer does not hold' % (place, k)
            at += 1
        return None
    if timeless(want) != timeless(have) and not shownUnread(place, have):
        return '%s: %r, clean %r' % (place, have, want)
    return None
def rows(node, place, out):
    if isinstance(node, dict):
        for k, v in node.items():
            rows(v, place + '/' + k, out)
    elif isinstance(node, list):
        for e in node:
            if isinstance(e, dict) and e:
                k = next(iter(e))
                if not isinstance(e[k], (dict, list)):
                    out.add('%s [%s=%s]' % (place, k, e[k]))
            rows(e, place, out)
for n in range(int(sys.argv[2])):
    want_json, code = open(os.path.join(d, '%d.info' % n)).read().split()
    data = open(os.path.join(d, '%d.out' % n), 'rb').read()
    try:
        text = document(data)
        if want_json == '1':
            try:
                doc = json.loads(text)
            except ValueError as e:
                raise AssertionError('not one JSON document: %s' % e)
            assert isinstance(doc, dict) and list(doc) == ['Controllers'], 'no Controllers root'
            entries = doc['Controllers']
            assert isinstance(entries, list), 'Controllers is no list'
            st = [e.get('Command Status', {}).get('Status') if isinstance(e, dict) else None for e in entries]
            ok = len(st) > 0 and all(x == 'Success' for x in st)
            assert ok == (code == '0'), 'exit %s with Status %s' % (code, st)
            ref = os.path.join(d, '%d.ref' % n)
            if ok and os.path.exists(ref):
                want, have = set(), set()
                for k, e in enumerate(json.loads(document(open(ref, 'rb').read())).get('Controllers', [])):
                    rows(e.get('Response Data') if isinstance(e, dict) else None, str(k), want)
                for k, e in enumerate(entries):
                    rows(e.get('Response Data') if isinstance(e, dict) else None, str(k), have)
                partial = os.path.exists(os.path.join(d, '%d.partial' % n))
                gone = sorted(want - have)
                assert partial or not gone, 'Success without %d rows of the clean answer: %s' % (len(gone), '; '.join(gone[:6]))
                clean = json.loads(document(open(ref, 'rb').read())).get('Controllers', [])
                other = (beyond if partial else differ)(
                    [e.get('Response Data') if isinstance(e, dict) else e for e in clean],
                    [e.get('Response Data') if isinstance(e, dict) else e for e in entries], 'Controllers')
                assert not other, 'Success with values other than the clean answer: %s' % other
        print('ok')
    except Exception as e:
        print(' '.join(str(e).split()) or type(e).__name__)
)";

// Reads "<n>.out" for n = 0, 1, ... and prints, per answer, "<n> OBJECT\tPATH=VALUE"
// lines and then "<n> end".
const char *const kObjectsScript = R"(import sys, os, re, json, html
d = sys.argv[1]
raid = len(sys.argv) > 2 and sys.argv[2] == 'raid'
drive = re.compile(r'^(?:Tape )?Drive /c\d+/(?:e(\d+)/)?s(\d+)')
volume = re.compile(r'^(?:/c\d+/v(\d+)|PDs for VD (\d+)|VD(\d+) Properties)$')
encl = re.compile(r'^Enclosure /c\d+/e(\d+)')
path = re.compile(r'^/c\d+(?:/e(\d+))?/s(\d+)$')
vdpath = re.compile(r'^/c\d+/v(\d+)$')
place = re.compile(r'^(\d*):(\d+)$')
driveAtEnd = re.compile(r' /c\d+/(?:e(\d+)/)?s(\d+)$')
clock = ('System Time', 'Current System Date/time')
mirrorRow = {'DG', 'EID:Slot', 'DID', 'Type', 'State', 'Size'}
counts = ('Physical Drives', 'Virtual Drives')
if raid:
    counts += ('Drive Groups', 'JBOD Drives', 'Enclosures', 'Total foreign Drive Groups', 'Total Foreign PDs',
               'Total Locked Foreign PDs')
def own(node, obj):
    if 'EID:Slt' in node:
        e, s = str(node['EID:Slt']).split(':', 1)
        return 'drive %s:%s' % (e.strip(), s.strip())
    if raid:
        # A drive group's row of the mirror view (it shows the group's last
        # present drive) and a drive group's status row.
        if set(node) in (mirrorRow, {'DG', 'Status'}, {'DG', 'Status', 'Description'}):
            return 'dg %s' % node['DG']
        # A drive of a topology, a drive group's rows, a foreign drive group,
        # a virtual drive, a controller of the system views.
        if 'EID:Slot' in node and place.match(str(node['EID:Slot']).strip()):
            m = place.match(str(node['EID:Slot']).strip())
            return 'drive %s:%s' % (m.group(1), m.group(2))
        if 'NoVDs' in node and 'DG' in node:
            return 'foreign %s' % node['DG']
        if 'Arr' in node and 'DG' in node:
            return 'dg %s' % node['DG']
        if 'DG/VD' in node:
            return 'vd %s' % str(node['DG/VD']).split('/')[-1]
        if 'Ctl' in node:
            return 'ctl %s' % node['Ctl']
        # A row of one virtual drive or drive (its progress, its counters).
        if isinstance(node.get('VD'), int) and obj == 'ctrl':
            return 'vd %s' % node['VD']
        if isinstance(node.get('Drive-ID'), str) and path.match(node['Drive-ID']):
            m = path.match(node['Drive-ID'])
            return 'drive %s:%s' % (m.group(1) or '', m.group(2))
    # A volume's status row ("VD": "/cX/vN") of the IT and IR answers.
    if not raid and 'VD' in node and isinstance(node['VD'], str) and vdpath.match(node['VD']):
        return 'vd %s' % vdpath.match(node['VD']).group(1)
    if 'Drive' in node and isinstance(node['Drive'], str) and path.match(node['Drive']):
        m = path.match(node['Drive'])
        return 'drive %s:%s' % (m.group(1) or '', m.group(2))
    if 'VD' in node and 'TYPE' in node:
        return 'vd %s' % node['VD']
    if 'EID' in node and ('Slots' in node or 'ErrMsg' in node):
        return 'encl %s' % node['EID']
    return obj
def walk(node, obj, keys, out, prefix=''):
    if isinstance(node, dict):
        obj = own(node, obj)
        for k, v in node.items():
            o = obj
            for rx, kind in ((drive, 'drive'), (volume, 'vd'), (encl, 'encl')):
                m = rx.match(k)
                if m:
                    g = m.groups()
                    o = 'drive %s:%s' % (g[0] or '', g[1]) if kind == 'drive' else '%s %s' % (kind, next(x for x in g if x))
            # A RAID view's member named after its drive ("Smart Data Info /c0/e252/s0").
            m = raid and driveAtEnd.search(k)
            if m:
                o = 'drive %s:%s' % (m.group(1) or '', m.group(2))
            if k in clock:
                continue
            if k == 'Requested Boot Drive':
                o = 'boot'
            if k in counts and not isinstance(v, (dict, list)):
                o = 'count'
            walk(v, o, keys + [k], out, prefix)
    elif isinstance(node, list):
        for e in node:
            walk(e, obj, keys, out, prefix)
    else:
        out.append((prefix + obj, '/'.join(keys) + '=' + json.dumps(node)))
n = 0
while os.path.exists(os.path.join(d, '%d.out' % n)):
    data = open(os.path.join(d, '%d.out' % n), 'rb').read().decode('utf-8', 'replace')
    out = []
    try:
        text = html.unescape(data[data.index('<string>') + 8:data.rindex('</string>')])
        doc = json.loads(text)
        for i, c in enumerate(doc.get('Controllers', [])):
            st = c.get('Command Status', {})
            for k, v in st.items():
                if k == 'Detailed Status':
                    walk(v, 'ctrl', [k], out, 'status ')
                elif k in ('Status', 'Description', 'ErrCd', 'ErrMsg'):
                    out.append(('status', k + '=' + json.dumps(v)))
            walk(c.get('Response Data', {}), 'ctrl', [], out)
    except Exception:
        out = []
    for o, leaf in sorted(out):
        print('%d %s\t%s' % (n, o, leaf.replace('\n', '\\n')))
    print('%d end' % n)
    n += 1
)";

} // namespace

// Two sources feed a verdict: what the process did (time-out, signal, sanitizer text), judged
// here, and what its output says, judged by kScript. The first wins, since a run that died usually
// leaves a broken document too and the script's complaint would hide the cause. The result has one
// entry per answer, in the same order; an empty batch gives an empty vector.
std::vector<std::string> checkAnswers(const std::vector<Answer> &answers) {
    std::vector<std::string> verdict(answers.size());
    testsupport::TempRoot dir;
    // Files are written for a crashed or timed-out run as well. The script opens "<n>.out" and
    // "<n>.info" outside its try block, so one missing file would end it and leave the later
    // answers without a line.
    for (size_t i = 0; i < answers.size(); ++i) {
        const testsupport::RunResult &r = answers[i].result;
        dir.writeFile("/" + std::to_string(i) + ".out", r.out);
        // The script splits this on the blank into exactly two fields, so a JSON answer that
        // exited with 0 is stored as "1 0".
        dir.writeFile("/" + std::to_string(i) + ".info",
                      std::string(answers[i].json ? "1 " : "0 ") + std::to_string(r.exitCode));
        // The script tests for the file's existence, so an empty reference must leave no file
        // behind. It is consulted only when the exit code is 0 and all controllers say Success; a
        // failed answer is never compared with it.
        if (!answers[i].reference.empty())
            dir.writeFile("/" + std::to_string(i) + ".ref", answers[i].reference);
        // An empty marker whose presence alone counts. It makes the script use beyond() in place
        // of differ() and accept missing rows, which has a meaning only beside a reference.
        if (!answers[i].reference.empty() && answers[i].partial)
            dir.writeFile("/" + std::to_string(i) + ".partial", "");
        // The first match is kept, so a run with both a time-out and a signal recorded is reported
        // as timed out. The sanitizer text is cut to 2000 characters to keep the report of a large
        // batch readable.
        if (r.timedOut)
            verdict[i] = "timed out";
        else if (r.signal != 0)
            verdict[i] = "signal " + std::to_string(r.signal);
        else if (r.err.find("Sanitizer") != std::string::npos || r.err.find("runtime error:") != std::string::npos)
            verdict[i] = "sanitizer report: " + r.err.substr(0, 2000);
    }
    // With "-c" the directory is sys.argv[1] and the number of answers sys.argv[2]. For a partial
    // answer the script walks the clean lists in order and lets entries be skipped, but not added
    // or reordered. A number equal to the length of a list beside it is not compared when both
    // answers have such a pair: a clean 3 beside three rows agrees with a 2 beside the two rows
    // that are left.
    testsupport::RunResult py =
        testsupport::runProgram("/usr/bin/python3", {"-c", kScript, dir.path(), std::to_string(answers.size())});
    std::istringstream lines(py.out);
    // A line is read for each answer, even one whose verdict is already set, because lines and
    // answers are matched by position alone. Skipping the read would shift every later verdict by
    // one. The script joins the words of its messages with single blanks, so a message cannot
    // spread over two lines.
    for (size_t i = 0; i < answers.size(); ++i) {
        std::string line;
        // The script ended early or did not start; its error output becomes the verdict of the
        // answers that got no line, so that they cannot pass as correct.
        if (!std::getline(lines, line))
            line = "no verdict: " + py.err;
        // Fills in only where the run itself gave no verdict, and translates the script's "ok"
        // into the empty string that callers take as no complaint.
        if (verdict[i].empty() && line != "ok")
            verdict[i] = line;
    }
    return verdict;
}

// Searches the unescaped text and parses no JSON, so it depends on the printed form with a blank
// on both sides of the colon, and it still finds a member in an answer that is not a whole
// document. An empty result stands for a missing status, a missing member and an empty value
// alike.
std::string statusMember(const std::string &out, const std::string &name) {
    const std::string text = fe::unescape(out);
    const size_t status = text.find("\"Command Status\"");
    if (status == std::string::npos)
        return "";
    const size_t at = text.find("\"" + name + "\" : ", status);
    // The search for the name runs on to the end of the text, so a hit behind the first closing
    // brace after the heading is refused. Without this a member of the same name in the response
    // data would be returned.
    if (at == std::string::npos || at > text.find('}', status))
        return "";
    // The 5 are the two quotes around the name and the three characters of " : ". For "Status" the
    // value starts 6 + 5 = 11 characters after the opening quote.
    const size_t from = at + name.size() + 5;
    // The value ends at a comma or, for the last member, at the line's end. When neither follows,
    // substr takes the rest of the text.
    const size_t end = text.find_first_of(",\n", from);
    std::string value = text.substr(from, end - from);
    // Only text values lose their quotes; a number comes back as printed. The size test keeps a
    // lone quote from being taken for both the opening and the closing one.
    if (value.size() >= 2 && value.front() == '"')
        value = value.substr(1, value.size() - 2);
    return value;
}

} // namespace answers

namespace answers {

// Gives two answers a form in which they can be compared object by object. The script leaves list
// positions out of the paths and sorts its lines, so a table row that moved changes nothing, while
// equal rows stay in the vector as repeated entries.
std::vector<ObjectRows> objectRows(const std::vector<std::string> &outs, bool raid) {
    testsupport::TempRoot dir;
    // Numbers must run from 0 without a gap, because this script gets no count and stops at the
    // first "<n>.out" it does not find.
    for (size_t i = 0; i < outs.size(); ++i)
        dir.writeFile("/" + std::to_string(i) + ".out", outs[i]);
    // The script compares its second argument with "raid" only; "it" stands for both the IT and
    // the IR answers.
    const testsupport::RunResult py =
        testsupport::runProgram("/usr/bin/python3", {"-c", kObjectsScript, dir.path(), raid ? "raid" : "it"});
    // Sized by the input, not by what the script prints, so an answer that could not be read keeps
    // its place with an empty map.
    std::vector<ObjectRows> rows(outs.size());
    std::istringstream lines(py.out);
    for (std::string l; std::getline(lines, l);) {
        // The first blank ends the index and the first tab ends the object, which may itself hold
        // blanks. In a line made of "2 vd 1", a tab and State="Optl", blank is 1 and tab is 6, so
        // answer 2 gets the value under the four-character key "vd 1".
        const size_t blank = l.find(' '), tab = l.find('\t');
        // The "<n> end" lines have no tab and are dropped here, before the index is converted.
        if (blank == std::string::npos || tab == std::string::npos || tab < blank)
            continue;
        const size_t n = std::stoul(l.substr(0, blank));
        // Keeps an index outside the batch from writing past the vector.
        if (n < rows.size())
            rows[n][l.substr(blank + 1, tab - blank - 1)].push_back(l.substr(tab + 1));
    }
    return rows;
}

} // namespace answers
