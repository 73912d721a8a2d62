"""Seeds the fuzzers from the test fixtures: every fixture file whole, and
the cards of every fixture header one per file.

usage: seed_corpus.py FIXTURES CARDS_DIR FILE_DIR
"""
import os
import shutil
import sys


def main(fixtures, cards_dir, file_dir):
    os.makedirs(cards_dir, exist_ok=True)
    os.makedirs(file_dir, exist_ok=True)
    for name in sorted(os.listdir(fixtures)):
        path = os.path.join(fixtures, name)
        shutil.copy(path, os.path.join(file_dir, name))
        with open(path, "rb") as f:
            content = f.read()
        end = content.find(b"END     ")
        header = content[: end if end >= 0 else 2880]
        for k in range(0, len(header), 80):
            card = header[k:k + 80].rstrip(b" ")
            with open(os.path.join(cards_dir, "%s-%03d" % (name, k // 80)), "wb") as f:
                f.write(card)


if __name__ == "__main__":
    main(*sys.argv[1:])
