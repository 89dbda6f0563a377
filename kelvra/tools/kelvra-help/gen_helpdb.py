#!/usr/bin/env python3
"""Generates the help table of kelvra from the entry files in entries/.

    python3 tools/kelvra-help/gen_helpdb.py [output file]
    python3 tools/kelvra-help/gen_helpdb.py --check [output file]
    python3 tools/kelvra-help/gen_helpdb.py --draft [output file]

--draft accepts entries that still hold TODO: it checks the entry files,
writes the table with those texts as they stand (marked as a draft in its
head comment) and says how many entries still hold TODO. The final table is
written without --draft, once no TODO remains.

The output defaults to cli/CpMgmt/CmdPro/common/generated/HelpDb.cpp, which is checked in; run
the script again after changing an entry file. --check compares instead of
writing and exits 1 when the checked-in file is not the final table of the
entry files as they stand.

Entry file format (files are read in name order; entries may come in any
order, the table is ordered by number):

    # comment
    @ <number> [proc=<id>] [oem=<code>] [IT] [IR3] [usage=<number>]
               [more=<lines>] [tags=NAME,NAME,...] [phy]
    | text line               (the text after "| " is kept as it stands,
    |                          trailing blanks included; "|" alone is an
                               empty line; \\t is a tab, \\\\ a backslash)
    @syntax                   (detailed entries: "SYNTAX: " and the text
                               of the linked usage entry)

Every text line ends with a line end in the table. Entries 1-480 are usage
entries, 481-962 detailed entries, 963 the closing note. Unless tags= gives
the whole list, tags are derived from the command line (the first line of a
usage entry, the SYNTAX line of a detailed one): object tag of the path, the
keyword tokens of the words that name the command (as the help grammar tags
them when typed in a help request), the verb tag, the platform
tags and the kind tag. A detailed entry with usage=N takes N's tags; the
script checks that exactly one usage entry has those tags, processor and
edition, and that no unlinked detailed entry has exactly one.
"""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
TOKENS = os.path.join(ROOT, "tools", "kelvra-tokens")
DEFAULT_OUT = os.path.join(ROOT, "cli", "CpMgmt", "CmdPro", "common", "generated", "HelpDb.cpp")

ENTRY_COUNT = 963
LAST_USAGE = 480


class Error(Exception):
    pass


sys.dont_write_bytecode = True
sys.path.insert(0, TOKENS)
import gen_tokens  # noqa: E402  (token and keyword lists)


def read_codes():
    return {"TOKEN_" + name: code
            for code, name in gen_tokens.read_numbered("tokens.txt").items() if name}


def read_keywords():
    words = {}
    for name in ("mw-any.txt", "mw-first.txt"):
        for word, tok, _ in gen_tokens.read_words(name):
            words.setdefault(word.upper(), "TOKEN_" + tok)
    return words


GRAMMAR = os.path.join(ROOT, "cli", "TknZer", "Grammar", "MwGrammar.y.in")


def read_help_word_tags():
    """Tag that the help grammar gives a typed word, where it is not the
    word's own token (SHOW -> TAG_SHOW and the like)."""
    tags = {}
    inside = False
    rule = re.compile(r"^\s*[:|]\s*(TOKEN_\w+)\s*\{\s*tag\((TOKEN_\w+)\);\s*\}")
    with open(GRAMMAR) as f:
        for line in f:
            if line.startswith("shwHlpSyntax"):
                inside = True
                continue
            if inside and line.strip() == ";":
                break
            m = rule.match(line) if inside else None
            if m and m.group(1) != m.group(2):
                tags[m.group(1)] = m.group(2)
    if not tags:
        raise Error("no help words found in %s" % GRAMMAR)
    return tags


OBJECTS = {
    "/cx": ["TOKEN_TAG_CTRL"],
    "/cx/vx": ["TOKEN_TAG_VD"],
    "/cx[/ex]/sx": ["TOKEN_TAG_SLOT"],
    "/cx/ex/sx": ["TOKEN_TAG_SLOT"],
    "/cx/sx": ["TOKEN_TAG_SLOT"],
    "/cx/ex": ["TOKEN_TAG_ENCL"],
    "/cx/dx": ["TOKEN_TAG_DG"],
    "/cx/dall": ["TOKEN_TAG_DG", "TOKEN_DGALL"],  # typed /cx/dall is tagged DGALL
    "/cx/fall": ["TOKEN_FOREIGNALL"],
    "/cx/px": ["TOKEN_TAG_PHY"],
    "/cx/lnx": ["TOKEN_TAG_LANE", "TOKEN_LANE"],
    "/cx/bbu": ["TOKEN_TAG_BBU"],
    "/cx/vlt": ["TOKEN_OBJ_VLT"],
}

VERBS = {
    "show": "TOKEN_TAG_SHOW", "set": "TOKEN_TAG_SET", "get": "TOKEN_TAG_GET",
    "compare": "TOKEN_TAG_COMPARE", "start": "TOKEN_TAG_START",
    "stop": "TOKEN_TAG_STOP", "resume": "TOKEN_TAG_RESUME",
    "reset": "TOKEN_TAG_RESET", "pause": "TOKEN_TAG_PAUSE",
    "del": "TOKEN_TAG_DEL", "delete": "TOKEN_TAG_DEL", "del|delete": "TOKEN_TAG_DEL",
    "import": "TOKEN_TAG_IMPORT", "flushcache": "TOKEN_TAG_FLUSH",
    "spinup": "TOKEN_TAG_SPINUP", "spindown": "TOKEN_TAG_SPINDOWN",
    "insert": "TOKEN_TAG_INSERT", "add": "TOKEN_ADD", "download": "TOKEN_DOWNLOAD",
    "erase": "TOKEN_ERASE", "db": "TOKEN_DB", "split": "TOKEN_SPLIT",
    "export": "TOKEN_EXPORT", "expand": "TOKEN_EXPAND", "clear": "TOKEN_CLEAR",
    "verify": "TOKEN_VERIFY", "secureerase": "TOKEN_SECUREERASE",
    "flasherase": "TOKEN_FLASHERASE", "shutdown": "TOKEN_SHUTDOWN",
    "transform": "TOKEN_TRANSFORM", "restart": "TOKEN_RESTART",
}

HELP_WORD_TAGS = {}

OPENERS = ("[", "<", "{", "(", "=", "|")


def derive_tags(cmd, keywords, where):
    """Object, naming-word and verb tags of one command line."""
    s = cmd.strip()
    if s.startswith("%s"):
        s = s[2:].strip()
    words = s.split()
    if not words:
        raise Error("%s: no command to derive tags from" % where)
    tags = []
    path = None
    if words[0].startswith("/"):
        path = words.pop(0).lower()
        if path not in OBJECTS:
            raise Error("%s: unknown object path %r (give tags=)" % (where, path))
        tags += OBJECTS[path]
    if not words:
        raise Error("%s: no verb (give tags=)" % where)
    verb = words.pop(0).lower()
    if verb not in VERBS:
        raise Error("%s: unknown verb %r (give tags=)" % (where, verb))
    named = []
    for i, w in enumerate(words):
        if w.startswith(OPENERS):
            break
        nxt = words[i + 1] if i + 1 < len(words) else ""
        cut = re.search(r"[\[<=(]", w)
        base = w[: cut.start()] if cut else w
        if len(base) == 1:
            break  # a value such as r[0|1|5]
        for alt in base.split("|"):
            tok = keywords.get(alt.upper())
            tok = HELP_WORD_TAGS.get(tok, tok)
            if tok and tok not in named:
                named.append(tok)
        # a value or an alternative list ends the naming words unless it is
        # a plain key=value word
        if not base or (cut and w[cut.start()] != "=") or nxt.startswith("=") \
                or (cut and w[cut.start():] == "="):
            break
        if cut and re.search(r"[\[<{(]", w[cut.start():]):
            break
    tags += named
    tags.append(VERBS[verb])
    if path is None and verb == "show" and named in ([], ["TOKEN_ALL"]):
        tags.append("TOKEN_SYSINFO")
    return tags


def unescape(s, where):
    out = []
    i = 0
    while i < len(s):
        c = s[i]
        if c == "\\":
            if i + 1 < len(s) and s[i + 1] == "t":
                out.append("\t")
            elif i + 1 < len(s) and s[i + 1] == "\\":
                out.append("\\")
            else:
                raise Error("%s: stray backslash" % where)
            i += 2
            continue
        out.append(c)
        i += 1
    return "".join(out)


def read_entries():
    folder = os.path.join(HERE, "entries")
    entries = {}
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".txt"):
            continue
        path = os.path.join(folder, name)
        cur = None
        with open(path) as f:
            for lineno, raw in enumerate(f, 1):
                line = raw.rstrip("\n")
                where = "%s:%d" % (name, lineno)
                if line.startswith("#") or (not line.strip() and not line.startswith("|")):
                    continue
                if line.startswith("@syntax"):
                    if cur is None:
                        raise Error("%s: @syntax outside an entry" % where)
                    cur["lines"].append(("@syntax", where))
                    continue
                if line.startswith("@ "):
                    parts = line[2:].split()
                    n = int(parts[0])
                    if n in entries:
                        raise Error("%s: entry %d given twice" % (where, n))
                    cur = dict(n=n, proc=0, oem=0, it=False, ir3=False, usage=None,
                               more=None, tags=None, phy=False, lines=[], where=where)
                    for p in parts[1:]:
                        k, _, v = p.partition("=")
                        if k == "proc":
                            cur["proc"] = int(v)
                        elif k == "oem":
                            cur["oem"] = int(v)
                        elif k == "usage":
                            cur["usage"] = int(v)
                        elif k == "more":
                            cur["more"] = int(v)
                        elif k == "tags":
                            cur["tags"] = v.split(",")
                        elif k == "IT":
                            cur["it"] = True
                        elif k == "IR3":
                            cur["ir3"] = True
                        elif k == "phy":
                            cur["phy"] = True
                        else:
                            raise Error("%s: unknown key %r" % (where, p))
                    entries[n] = cur
                    continue
                if line.startswith("|"):
                    if cur is None:
                        raise Error("%s: text outside an entry" % where)
                    if line == "|":
                        text = ""
                    elif line.startswith("| "):
                        text = unescape(line[2:], where)
                    else:
                        raise Error("%s: text lines begin with '| '" % where)
                    cur["lines"].append((text, where))
                    continue
                raise Error("%s: cannot read %r" % (where, line))
    missing = [n for n in range(1, ENTRY_COUNT + 1) if n not in entries]
    if missing:
        raise Error("entries missing: %s" % ",".join(map(str, missing[:20])))
    extra = [n for n in entries if not 1 <= n <= ENTRY_COUNT]
    if extra:
        raise Error("entries out of range: %s" % extra)
    return entries


def kind_of(n):
    if n <= LAST_USAGE:
        return ["TOKEN_TAG_CMDSYTX"]
    if n < ENTRY_COUNT:
        return ["TOKEN_TAG_DETAILED"]
    return ["TOKEN_TAG_CMDSYTX", "TOKEN_TAG_DETAILED"]


def platform_of(e):
    return (["TOKEN_TAG_IT"] if e["it"] else []) + (["TOKEN_TAG_IR3"] if e["ir3"] else [])


def build(entries, codes, keywords, draft=False):
    # usage texts first, so that @syntax can refer to them
    for n in sorted(entries):
        e = entries[n]
        if n <= LAST_USAGE or n == ENTRY_COUNT:
            for text, where in e["lines"]:
                if text == "@syntax":
                    raise Error("%s: @syntax in a usage entry" % where)
            e["text_lines"] = [t for t, _ in e["lines"]]
    for n in sorted(entries):
        e = entries[n]
        if LAST_USAGE < n < ENTRY_COUNT:
            out = []
            for text, where in e["lines"]:
                if text == "@syntax":
                    if e["usage"] is None:
                        raise Error("%s: @syntax without usage=" % where)
                    u = entries[e["usage"]]["text_lines"]
                    out.append("SYNTAX: " + u[0])
                    out += u[1:]
                else:
                    out.append(text)
            e["text_lines"] = out
    for n in sorted(entries):
        e = entries[n]
        where = e["where"]
        lines = e["text_lines"]
        if not lines:
            raise Error("%s: entry %d has no text" % (where, n))
        text = "".join(l + "\n" for l in lines)
        e["todo"] = "TODO" in text
        if e["todo"] and not draft:
            raise Error("%s: entry %d still holds TODO" % (where, n))
        if re.search(r"%(?!s)", text):
            raise Error("%s: entry %d holds a %% other than %%s" % (where, n))
        if n <= LAST_USAGE:
            if not lines[0].startswith("%s"):
                raise Error("%s: usage entry %d does not begin with %%s" % (where, n))
            if e["more"] is not None and len(lines) != 1 + e["more"]:
                raise Error("%s: usage entry %d has %d further lines, expected %d"
                            % (where, n, len(lines) - 1, e["more"]))
            if e["more"] is None and len(lines) != 1:
                raise Error("%s: usage entry %d has further lines but no more=" % (where, n))
        elif n < ENTRY_COUNT:
            if not lines[0].startswith("NAME"):
                raise Error("%s: detailed entry %d does not begin with NAME" % (where, n))
        e["text"] = text
    # tags
    for n in sorted(entries):
        e = entries[n]
        if e["tags"] is not None:
            continue
        if LAST_USAGE < n < ENTRY_COUNT and e["usage"] is not None:
            continue
        if n <= LAST_USAGE:
            cmd = e["text_lines"][0]
        else:
            syn = [l for l in e["text_lines"] if re.match(r"SYNTAX\s*:", l)]
            if not syn:
                raise Error("%s: entry %d has no SYNTAX line (give tags=)" % (e["where"], n))
            cmd = re.sub(r"^SYNTAX\s*:\s*", "", syn[0])
        if e["todo"] and "TODO" in cmd:
            e["tags"] = kind_of(n)
            continue
        t = derive_tags(cmd, keywords, "%s: entry %d" % (e["where"], n))
        if e["phy"]:
            t.insert(1, "TOKEN_PHY")
        e["tags"] = t + platform_of(e) + kind_of(n)
    for n in sorted(entries):
        e = entries[n]
        if e["tags"] is None:
            u = entries[e["usage"]]
            if u["proc"] != e["proc"] or u["oem"] != e["oem"]:
                raise Error("%s: entry %d and its usage %d differ in processor or edition"
                            % (e["where"], n, e["usage"]))
            if (u["it"], u["ir3"]) != (e["it"], e["ir3"]):
                raise Error("%s: entry %d and its usage %d differ in platform"
                            % (e["where"], n, e["usage"]))
            e["tags"] = [t for t in u["tags"] if t != "TOKEN_TAG_CMDSYTX"] + ["TOKEN_TAG_DETAILED"]
    for n in sorted(entries):
        e = entries[n]
        for t in e["tags"]:
            if t not in codes:
                raise Error("%s: entry %d: unknown token %s" % (e["where"], n, t))
        e["codes"] = [codes[t] for t in e["tags"]]
        kinds = set(e["tags"]) & {"TOKEN_TAG_CMDSYTX", "TOKEN_TAG_DETAILED"}
        if kinds != set(kind_of(n)):
            raise Error("%s: entry %d has the wrong kind tags" % (e["where"], n))
        if e["oem"] and not e["proc"]:
            raise Error("%s: entry %d has an edition code but no processor" % (e["where"], n))
    # usage links
    def key(e):
        s = set(e["codes"]) - {codes["TOKEN_TAG_CMDSYTX"], codes["TOKEN_TAG_DETAILED"]}
        return (frozenset(s), e["proc"], e["oem"])
    usage_keys = {}
    for n in range(1, LAST_USAGE + 1):
        usage_keys.setdefault(key(entries[n]), []).append(n)
    problems = []
    for n in range(LAST_USAGE + 1, ENTRY_COUNT):
        e = entries[n]
        if e["todo"] and e["tags"] == kind_of(n):
            continue
        same = usage_keys.get(key(e), [])
        if e["usage"] is not None:
            if same != [e["usage"]]:
                problems.append("%s: entry %d should match exactly usage %d, matches %s"
                                % (e["where"], n, e["usage"], same))
        elif len(same) == 1:
            problems.append("%s: unlinked entry %d matches exactly usage %d"
                            % (e["where"], n, same[0]))
    if problems:
        raise Error("\n".join(problems))


def c_string(s):
    out = []
    for ch in s:
        if ch == "\\":
            out.append("\\\\")
        elif ch == '"':
            out.append('\\"')
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\t":
            out.append("\\t")
        elif ord(ch) < 0x20 or ord(ch) > 0x7E:
            raise Error("unexpected character %r" % ch)
        else:
            out.append(ch)
    return '"' + "".join(out) + '"'


DRAFT_MARK = "// Draft table: "


def render(entries):
    out = []
    out.append("// Generated by tools/kelvra-help/gen_helpdb.py from tools/kelvra-help/entries.")
    out.append("// Do not edit: change the entry files and run the script again.")
    todo = sum(1 for e in entries.values() if e["todo"])
    if todo:
        out.append(DRAFT_MARK + "%d entries still hold TODO texts." % todo)
    out.append('#include "HelpCp.h"')
    out.append("")
    # Every text, with its closing NUL, in one block; every tag list in one
    # array. The entries hold places in them, not pointers.
    text_at = {}
    tags_at = {}
    at = 0
    out.append("const char HelpCp::helpTexts[] =")
    for n in sorted(entries):
        text = entries[n]["text"]
        text_at[n] = at
        at += len(text) + 1
        pieces = text.split("\n")
        out.append("    // %d" % n)
        for p in pieces[:-1]:
            out.append("    " + c_string(p + "\n"))
        out.append('    "\\0"' + (";" if n == max(entries) else ""))
    out.append("")
    out.append("const unsigned int HelpCp::helpTagCodes[] = {")
    codes_at = 0
    for n in sorted(entries):
        codes = entries[n]["codes"]
        if not codes:
            raise Error("entry %d has no tags" % n)
        tags_at[n] = codes_at
        codes_at += len(codes)
        out.append("    %s, // %d" % (", ".join("%du" % c for c in codes), n))
    out.append("};")
    if codes_at > 0xFFFF or max(len(e["codes"]) for e in entries.values()) > 0xFFFF:
        raise Error("tag lists too long for the table")
    out.append("")
    out.append("HelpCp::HelpNode *HelpCp::CreateHelpDB() {")
    out.append("    // Constant-initialised: nothing is built at run time.")
    out.append("    static HelpCp::HelpNode db[] = {")
    for n in sorted(entries):
        e = entries[n]
        tags = "HelpCp::htags(%du, %du)" % (tags_at[n], len(e["codes"]))
        text = "HelpCp::HelpText(%du)" % text_at[n]
        if e["oem"]:
            args = "%s, %s, %du, %du" % (tags, text, e["proc"], e["oem"])
        elif e["proc"]:
            args = "%s, %s, %du" % (tags, text, e["proc"])
        else:
            args = "%s, %s" % (tags, text)
        out.append("        HelpCp::HelpNode(%s)," % args)
    out.append("    };")
    out.append("    static_assert(sizeof(db) / sizeof(db[0]) == %d, \"help table size\");" % ENTRY_COUNT)
    out.append("    helpdbsz = sizeof(db);")
    out.append("    return db;")
    out.append("}")
    out.append("")
    return "\n".join(out)


def main(argv):
    check = False
    draft = False
    args = argv[1:]
    if args and args[0] == "--check":
        check = True
        args = args[1:]
    elif args and args[0] == "--draft":
        draft = True
        args = args[1:]
    out_path = args[0] if args else DEFAULT_OUT
    old = None
    if check:
        try:
            with open(out_path) as f:
                old = f.read()
        except OSError:
            old = None
    try:
        HELP_WORD_TAGS.update(read_help_word_tags())
        entries = read_entries()
        build(entries, read_codes(), read_keywords(), draft)
    except Error as err:
        sys.stderr.write("gen_helpdb: %s\n" % err)
        return 2
    text = render(entries)
    if draft and not check:
        todo = sorted(n for n, e in entries.items() if e["todo"])
        print("entries still holding TODO: %d" % len(todo))
    if check:
        if old != text:
            sys.stderr.write("gen_helpdb: %s is stale; run tools/kelvra-help/gen_helpdb.py\n"
                             % out_path)
            return 1
        return 0
    os.makedirs(os.path.dirname(out_path), exist_ok=True)
    with open(out_path, "w") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
