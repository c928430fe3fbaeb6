#!/bin/sh
# The demo's set-up program: the self-extracting file runs it from the folder it extracted to.
echo "Demo set-up running in: $(pwd)"
echo "Files it found there:"
find . -type f | sort | while read -r f; do
  echo "  $f ($(wc -c < "$f") bytes)"
done
echo "Demo set-up done; the folder is removed when it ends."
