#!/usr/bin/env bash
# Prints the Debian packages of deps/debian-packages.txt on one line.
cd "$(dirname "$0")/.." && grep -v -E '^\s*(#|$)' deps/debian-packages.txt | tr '\n' ' '
