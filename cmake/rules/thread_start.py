#!/usr/bin/env python3
"""One way to start a thread: product code starts its threads through the
utility's TKelvoWorkThread (or TKelvoFunctionThread, which is one), as the
lock rule at the top of camera/core/utility/KelvoThread.h says. Refused:
std::thread, std::jthread, std::async, pthread_create, and TKelvoThread
outside the places the allow-list names."""
import re

import rulecheck

RULE = "a thread started another way: use KelvoUtility::TKelvoWorkThread or TKelvoFunctionThread (KelvoThread.h)"
PATTERN = re.compile(r"\b(std::j?thread\b(?!\s*::)|std::async\b|pthread_create\b|TKelvoThread\b)")
DESCRIBE = "{} starts a thread".format


if __name__ == "__main__":
    rulecheck.run(lambda: rulecheck.pattern_check("thread_start", __file__, __doc__, RULE, PATTERN, DESCRIBE))
