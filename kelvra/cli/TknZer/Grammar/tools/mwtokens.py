#!/usr/bin/env python3
"""Writes the terminal declarations of the object-syntax grammar.

usage: mwtokens.py CODES GRAMMAR_BODY OUT_Y

CODES is either a C++ header with `TOKEN_X = n` enumerators or a text file of
"code name" lines.  Only the TOKEN_ names that the rules of GRAMMAR_BODY use
are declared; processor ids (TOKEN_CPID_) are left to the shared header.
The leading terminals come first, then the others in code order, which fixes
the order of expected tokens in syntax-error messages.
"""
import re
import sys

LEADING = ["SNAPSHOT", "SHOW", "ADD", "SET", "START", "STOP"]
# Declared although no rule uses it, so that messages name it.
ALWAYS = ["UNKNOWN"]


def read_codes(path):
    text = open(path, encoding="utf-8").read()
    codes = {}
    if path.endswith((".h", ".hpp")):
        for name, num in re.findall(r"\bTOKEN_(\w+)\s*=\s*(\d+)", text):
            if not name.startswith("CPID_"):
                codes.setdefault(name, int(num))
        return codes
    for line in text.splitlines():
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        if line == "[cpid]":
            break
        num, name = line.split()
        codes[name] = int(num)
    return codes


def main():
    codes_path, body_path, out_path = sys.argv[1:4]
    codes = read_codes(codes_path)
    body = open(body_path, encoding="utf-8").read()
    head, sep, rules = body.partition("\n%%\n")
    if not sep:
        sys.exit("grammar body has no %% separator")
    rules_only = rules.split("\n%%\n")[0]
    # actions are C++ in braces; terminals are the TOKEN_ names outside them
    stripped, depth = [], 0
    for ch in rules_only:
        if ch == "{":
            depth += 1
        elif ch == "}":
            depth -= 1
        elif depth == 0:
            stripped.append(ch)
    used = set(re.findall(r"\bTOKEN_(\w+)\b", "".join(stripped)))
    used = {u for u in used if not u.startswith("CPID_")} | set(ALWAYS)
    missing = sorted(u for u in used if u not in codes)
    if missing:
        sys.exit("unknown token names: " + ", ".join(missing))
    order = [n for n in LEADING if n in used]
    order += sorted((u for u in used if u not in LEADING), key=lambda n: codes[n])
    decl = ["/* generated terminal declarations */", "%token error 866"]
    decl += ["%%token TOKEN_%s %d" % (n, codes[n]) for n in order]
    with open(out_path, "w", encoding="utf-8") as out:
        out.write(head.replace("%%TERMINALS%%", "\n".join(decl)))
        out.write(sep)
        out.write(rules)


if __name__ == "__main__":
    main()
