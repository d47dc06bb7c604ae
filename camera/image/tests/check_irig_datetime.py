"""Judges the IRIG day-of-year arithmetic with Python's datetime: the day of
year to month and day conversion over leap and common years, and whole
IRIG-B time codes decoded to their time of year."""
import datetime

import kmf_peer_run as peer

# Hard-coded rather than from the C library's locale.
WEEKDAYS = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]
MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]


def days_in(year):
    return (datetime.date(year + 1, 1, 1) - datetime.date(year, 1, 1)).days


# Day of year to month and day: every day of a common, a leap, a century
# common (1900, 2100) and a 400-year leap year (2000), plus edge days of more.
requests, expected = [], []
for year in (2023, 2024, 1900, 2000, 2100):
    for day in range(1, days_in(year) + 1):
        date = datetime.date(year, 1, 1) + datetime.timedelta(days=day - 1)
        requests.append("days %d %d" % (day, year))
        expected.append("%d %d" % (date.month, date.day))
for year in (1996, 2001, 2004, 2099, 2400):
    for day in (1, 31, 32, 59, 60, 61, 182, 335, days_in(year)):
        date = datetime.date(year, 1, 1) + datetime.timedelta(days=day - 1)
        requests.append("days %d %d" % (day, year))
        expected.append("%d %d" % (date.month, date.day))


def irig_code(when, hundredths):
    """The 16 bytes of an IRIG-B frame carrying when: binary-coded decimal
    fields at their bit positions, bits numbered from 0, least significant
    bit of byte 0 first."""
    bits = [0] * 128

    def bcd(value, positions):
        # positions: the bit positions of the weights 1, 2, 4, 8, 10, 20, ...
        weights = [1, 2, 4, 8, 10, 20, 40, 80, 100, 200][:len(positions)]
        for weight, position in reversed(list(zip(weights, positions))):
            if value >= weight:
                bits[position] = 1
                value -= weight
        assert value == 0

    bcd(when.second, [1, 2, 3, 4, 6, 7, 8])
    bcd(when.minute, [10, 11, 12, 13, 15, 16, 17])
    bcd(when.hour, [20, 21, 22, 23, 25, 26])
    bcd(when.timetuple().tm_yday, [30, 31, 32, 33, 35, 36, 37, 38, 40, 41])
    bcd(when.year - 2000, [50, 51, 52, 53, 55, 56, 57, 58])
    for i in range(8):
        bits[100 + i] = (hundredths >> i) & 1
    code = [sum(bits[8 * b + i] << i for i in range(8)) for b in range(16)]
    return ",".join("%x" % v for v in code) + ",0,|"


def asctime_with_ms(when, ms):
    return "%s %s %2d %02d:%02d:%02d.%03d %d\\n" % (
        WEEKDAYS[when.weekday()], MONTHS[when.month - 1], when.day, when.hour, when.minute, when.second, ms,
        when.year)


moments = [
    (datetime.datetime(2024, 2, 29, 23, 59, 59), 99),   # leap day
    (datetime.datetime(2024, 3, 1, 0, 0, 1), 0),        # day 61 of a leap year
    (datetime.datetime(2023, 3, 1, 12, 30, 45), 25),    # day 60 of a common year
    (datetime.datetime(2000, 12, 31, 7, 8, 9), 50),     # day 366 of 2000
    (datetime.datetime(2001, 12, 31, 19, 0, 0), 1),     # day 365
    (datetime.datetime(2099, 7, 4, 4, 5, 6), 12),
    (datetime.datetime(2016, 1, 1, 0, 0, 0), 0),        # the first moment of a year
]
for when, hundredths in moments:
    requests.append("irig " + irig_code(when, hundredths))
    expected.append(asctime_with_ms(when, 10 * hundredths))

answers = peer.query(requests)
bad = ["%s: library %r, datetime %r" % (r, a, e) for r, a, e in zip(requests, answers, expected) if a != e]
assert not bad, "\n".join(bad[:20]) + ("\n... %d in all" % len(bad) if len(bad) > 20 else "")
print("ok: %d days and time codes agree with datetime" % len(requests))
