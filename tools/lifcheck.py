#!/usr/bin/env python3
"""Lists the texts marked TR("...") or TRN("...") in core/, cli/, ui/ and plugin/ that a language file
of data/lif lacks, in the form the file takes them (trimmed, line breaks as backslash and n).

    tools/lifcheck.py                 # every missing text of every language file; exit 1 if any
    tools/lifcheck.py --add-english   # append the missing texts to english.lif as their own translation

The German (and any other) translations are added by hand: copy the printed "s" line, add a "d" line
with the same number, and raise appendstringid."""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ESCAPES = {'n': '\n', 'r': '\r', 't': '\t', '0': '\0', '"': '"', '\\': '\\', "'": "'"}


def read_literal(s, i):
    """The C string literal at s[i] (a quote) with its escapes, and the index after it."""
    out, i = [], i + 1
    while i < len(s) and s[i] != '"':
        if s[i] == '\\' and i + 1 < len(s):
            e = s[i + 1]
            if e == 'x':
                j = i + 2
                while j < len(s) and s[j] in '0123456789abcdefABCDEF':
                    j += 1
                out.append(chr(int(s[i + 2:j] or '0', 16)))
                i = j
                continue
            out.append(ESCAPES.get(e, e))
            i += 2
        else:
            out.append(s[i])
            i += 1
    return ''.join(out), i + 1


def lookup_form(text):
    text = text.strip(''.join(chr(c) for c in range(33)))
    return text.replace('\r\n', '\n').replace('\r', '\n').replace('\n', '\\n')


def marked_texts():
    found = {}
    for folder in ('core', 'cli', 'ui', 'plugin'):
        for dirpath, _, files in os.walk(os.path.join(ROOT, folder)):
            for name in sorted(files):
                if name.endswith(('.cpp', '.h')):
                    path = os.path.join(dirpath, name)
                    scan(open(path, encoding='utf-8', errors='replace').read(), os.path.relpath(path, ROOT), found)
    return found


def scan(s, where, found):
    i = 0
    while i < len(s):
        if s.startswith('//', i):
            i = s.find('\n', i) if s.find('\n', i) >= 0 else len(s)
        elif s.startswith('/*', i):
            j = s.find('*/', i + 2)
            i = len(s) if j < 0 else j + 2
        elif s[i] == '"':
            _, i = read_literal(s, i)
        elif s[i] == "'":
            j = s.find("'", i + (3 if s.startswith("'\\", i) else 2))
            i = len(s) if j < 0 else j + 1
        elif s[i].isalnum() or s[i] == '_':
            m = re.match(r'\w+', s[i:])
            word, i = m.group(0), i + len(m.group(0))
            if word not in ('TR', 'TRN'):
                continue
            m = re.match(r'\s*\(\s*', s[i:])
            if not m or not s[i + len(m.group(0)):].startswith('"'):
                continue
            j, text = i + len(m.group(0)), ''
            while j < len(s) and s[j] == '"':
                part, j = read_literal(s, j)
                text += part
                while j < len(s) and s[j] in ' \t\r\n':
                    j += 1
            if j < len(s) and s[j] == ')':
                found.setdefault(lookup_form(text), where)
                i = j + 1
        else:
            i += 1


def read_lif(path):
    data = open(path, 'rb').read()
    if data.startswith(b'\xff\xfe'):
        text = data[2:].decode('utf-16-le')
    elif data.startswith(b'\xef\xbb\xbf'):
        text = data[3:].decode('utf-8')
    else:
        text = data.decode('utf-16-le') if data[1:2] == b'\0' else data.decode('utf-8')
    sources, section = {}, ''
    for line in text.splitlines():
        line = line.strip()
        if line.startswith('[') and line.endswith(']'):
            section = line[1:-1].strip().lower()
        elif section == 'content' and '=' in line:
            key, value = line.split('=', 1)
            if re.fullmatch(r'[sS](0|[1-9]\d*)', key.strip()):
                sources[value.strip()] = int(key.strip()[1:])
    return text, sources


def main():
    marked = marked_texts()
    folder = os.path.join(ROOT, 'data', 'lif')
    failed = False
    for name in sorted(os.listdir(folder)):
        if not name.lower().endswith('.lif'):
            continue
        path = os.path.join(folder, name)
        text, sources = read_lif(path)
        missing = [t for t in marked if t not in sources]
        if not missing:
            continue
        failed = True
        if name == 'english.lif' and '--add-english' in sys.argv:
            count = int(re.search(r'(?im)^\s*appendstringid\s*=\s*(\d+)', text).group(1))
            lines = []
            for n, t in enumerate(missing, start=count):
                lines += ['s%d=%s' % (n, t), 'd%d=%s' % (n, t)]
            text = re.sub(r'(?im)^(\s*appendstringid\s*=\s*)\d+', lambda m: m.group(1) + str(count + len(missing)), text)
            text = text.rstrip('\r\n') + '\r\n' + '\r\n'.join(lines) + '\r\n'
            open(path, 'wb').write(b'\xff\xfe' + text.encode('utf-16-le'))
            print('%s: added %d texts' % (name, len(missing)))
            continue
        for t in missing:
            print('%s lacks (%s): %s' % (name, marked[t], t))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
