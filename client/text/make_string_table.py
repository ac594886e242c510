#!/usr/bin/env python3
"""Turns LocalizedStrings.txt (UTF-8) into LocalizedStringTable.inc: the rows as C++ initialisers
whose texts are Windows-1252 bytes, written in plain ASCII with \\x escapes."""
import os
import re
import sys

LANGUAGES = ['en', 'fr', 'es', 'it', 'de', 'pt']
ROWS = 166
HERE = os.path.dirname(os.path.abspath(__file__))
LINE = re.compile(r'^(\d+) ([a-z]{2}) "(.*)"$')


def unescape(text, where):
    out, i = [], 0
    while i < len(text):
        ch = text[i]
        if ch == '\\':
            nxt = text[i + 1:i + 2]
            if nxt == 'n':
                out.append('\n')
            elif nxt in ('"', '\\'):
                out.append(nxt)
            else:
                sys.exit(f'{where}: unknown escape \\{nxt}')
            i += 2
        elif ch == '"':
            sys.exit(f'{where}: unescaped double quote')
        else:
            out.append(ch)
            i += 1
    return ''.join(out)


def c_literal(data):
    """Bytes as one C string literal; a hex escape followed by a hex digit ends the literal."""
    parts, cur, after_hex, last = [], [], False, ''
    for b in data:
        ch = chr(b)
        if after_hex and ch in '0123456789abcdefABCDEF':
            parts.append(''.join(cur))
            cur = []
        after_hex = False
        if ch == '\n':
            piece = '\\n'
        elif ch == '"':
            piece = '\\"'
        elif ch == '\\':
            piece = '\\\\'
        elif ch == '?' and last == '?':
            piece = '\\?'
        elif 0x20 <= b < 0x7f:
            piece = ch
        else:
            piece = '\\x%02x' % b
            after_hex = True
        cur.append(piece)
        last = ch
    parts.append(''.join(cur))
    return ' '.join('"%s"' % p for p in parts)


def main():
    src = os.path.join(HERE, 'LocalizedStrings.txt')
    rows = {}
    with open(src, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip('\n')
            if not line or line.startswith('#'):
                continue
            where = f'{src}:{number}'
            m = LINE.match(line)
            if not m:
                sys.exit(f'{where}: not a row line')
            row, lang = int(m.group(1)), m.group(2)
            cells = rows.setdefault(row, [])
            if lang not in LANGUAGES or len(cells) != LANGUAGES.index(lang):
                sys.exit(f'{where}: language {lang} out of column order')
            text = unescape(m.group(3), where)
            try:
                cells.append(text.encode('cp1252'))
            except UnicodeEncodeError as e:
                sys.exit(f'{where}: not in Windows-1252: {e}')
    if sorted(rows) != list(range(ROWS)) or any(len(c) != len(LANGUAGES) for c in rows.values()):
        sys.exit(f'{src}: want rows 0 to {ROWS - 1}, each with {len(LANGUAGES)} languages')

    out = ['// Made by make_string_table.py from LocalizedStrings.txt; edit that file, not this one.',
           '// Columns: English, French, Spanish, Italian, German, Portuguese (Windows-1252).']
    for row in range(ROWS):
        out.append(f'// {row}')
        texts = [c_literal(t) for t in rows[row]]
        out.append('{{' + texts[0] + ',')
        for t in texts[1:-1]:
            out.append('  ' + t + ',')
        out.append('  ' + texts[-1] + '}},')
    with open(os.path.join(HERE, 'LocalizedStringTable.inc'), 'w', encoding='ascii', newline='\n') as f:
        f.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main()
