#!/usr/bin/env python3
"""Copies the generated parser, recording every reduced rule.

usage: instrument.py PARSER_CPP OUT_CPP
"""
import sys

HOOK = "YY_REDUCE_PRINT (yyn);"


def main():
    src, out = sys.argv[1], sys.argv[2]
    text = open(src, encoding="utf-8").read()
    if text.count(HOOK) != 1:
        sys.exit("reduction point not found in " + src)
    text = text.replace(HOOK, HOOK + "\n  mwNoteReduction (yyn);")
    head = '#include "MwCoverage.h"\n'
    tail = """
int mwCoverageRuleCount () { return YYNRULES; }
const char *mwCoverageRuleLhs (int rule) { return yysymbol_name ((yysymbol_kind_t) yyr1[rule]); }
"""
    with open(out, "w", encoding="utf-8") as f:
        f.write(head + text + tail)


if __name__ == "__main__":
    main()
