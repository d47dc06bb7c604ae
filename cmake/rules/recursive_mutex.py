#!/usr/bin/env python3
"""No recursive standard or POSIX mutex in product code: a lock that its
owner enters again is a TKelvoCriticalSection (the lock rule at the top of
camera/core/utility/KelvoThread.h)."""
import re

import rulecheck

RULE = "a recursive mutex: a lock entered again on its thread is a KelvoUtility::TKelvoCriticalSection (KelvoThread.h)"
PATTERN = re.compile(r"\b(std::recursive_(?:timed_)?mutex|recursive_(?:timed_)?mutex|PTHREAD_MUTEX_RECURSIVE(?:_NP)?)\b")
DESCRIBE = "{}".format


if __name__ == "__main__":
    rulecheck.run(lambda: rulecheck.pattern_check("recursive_mutex", __file__, __doc__, RULE, PATTERN, DESCRIBE))
