#!/usr/bin/env bash
# Formats in place, with clang-format 14 and .clang-format, every file that a
# whole-tree check of scripts/check-format.sh covers.
exec bash "$(dirname "$0")/check-format.sh" --format
