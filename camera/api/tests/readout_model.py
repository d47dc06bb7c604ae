"""Predicts what the AD channel and horizontal speed calls answer for head
profiles, from the rules of the speed table and the channel model alone, and
reports every answer of the library that differs.

Input: one JSON record a line: the profile (channels with their speed lists,
fastest first, and bit depths; the speed limits; the per-entry enable flags;
the selected amplifier) and the library's answers: for each channel and
amplifier 0 and 1 the number of speeds followed by the speeds of positions 0
to n - 1, then for each channel the code and selected entry of selecting it
from the fastest entry."""
import json
import struct
import sys

SUCCESS = 20002
REQUEST_FAILED = 20001


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def build_table(channels, enabled):
    """The speed table and the channel lists left after joining them."""
    lists = [[f32(s) for s in ch["speeds"]] for ch in channels]
    bits = [ch["bits"] for ch in channels]
    table = []  # [speed, owner]
    for c, own in enumerate(lists):
        i = 0
        while i < len(own):
            s = own[i]
            found = next((j for j, (t, _) in enumerate(table) if t == s), None)
            if found is None:
                if len(table) < 64:
                    table.append([s, c])
                i += 1
                continue
            owner = table[found][1]
            if owner != c and bits[c] > bits[owner]:
                lists[owner].remove(s)
                table[found][1] = c
                i += 1
            else:
                del own[i]
    table.sort(key=lambda e: e[0])
    for e in range(len(table) - 1, -1, -1):
        if e < len(enabled) and not enabled[e]:
            s, owner = table[e]
            if s in lists[owner]:
                lists[owner].remove(s)
                del table[e]
    return table, lists


def limit(profile, amplifier):
    if amplifier == 1:
        return min(f32(profile["hr"]), f32(profile["hs"]))
    return f32(profile["limits"])


def available(lists, profile, channel, amplifier, k):
    if k >= len(lists[channel]):
        return False
    return lists[channel][k] <= limit(profile, amplifier)


def predict(profile):
    table, lists = build_table(profile["channels"], profile["enabled"])
    answers = []
    for c in range(len(lists)):
        for a in range(2):
            n = sum(1 for k in range(len(lists[c])) if available(lists, profile, c, a, k))
            answers.append(n)
            # The available positions are the channel's last n.
            answers.extend(lists[c][i + len(lists[c]) - n] for i in range(n))
    select = []
    last = len(table) - 1
    for c in range(len(lists)):
        if last >= 0 and table[last][1] == c:
            select.append([SUCCESS, last])
            continue
        chosen = None
        k = 0
        for e in range(last, -1, -1):
            if table[e][1] != c:
                continue
            if available(lists, profile, c, profile["amplifier"], k):
                chosen = e
                break
            k += 1
        select.append([REQUEST_FAILED, last] if chosen is None else [SUCCESS, chosen])
    return answers, select


def main():
    differences = 0
    with open(sys.argv[1]) as records:
        for number, line in enumerate(records):
            record = json.loads(line)
            answers, select = predict(record)
            got = [f32(x) for x in record["counts"]]
            if got != [f32(x) for x in answers]:
                differences += 1
                print(f"profile {number}: speeds {got} predicted {answers}")
            if record["select"] != select:
                differences += 1
                print(f"profile {number}: selections {record['select']} predicted {select}")
    print(f"{differences} differences")
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
