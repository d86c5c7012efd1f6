"""The loop of the end-to-end scripts made of case functions: their failures, skips and totals."""
import tempfile


class Failure(Exception):
    """A case saw Zelvor do something else than it should."""


class Skip(Exception):
    """A case cannot run on this machine (a tool or a build option is missing)."""


def check(condition, message):
    if not condition:
        raise Failure(message)


def run_named_cases(cases, wanted, prefix, run):
    """Calls run(case, workdir) for each function case_NAME of `cases` (only
    those whose NAME is in `wanted`, when it names any), each with a fresh work
    folder; prints a line per case and the totals. Returns the exit status."""
    passed = failed = skipped = 0
    for case in cases:
        name = case.__name__[len("case_"):]
        if wanted and name not in wanted:
            continue
        with tempfile.TemporaryDirectory(prefix=prefix) as workdir:
            try:
                run(case, workdir)
            except Skip as reason:
                skipped += 1
                print(f"skip {name}: {reason}")
                continue
            except Failure as failure:
                failed += 1
                print(f"FAIL {name}: {failure}")
                continue
        passed += 1
        print(f"ok   {name}")
    print(f"{passed} passed, {failed} failed, {skipped} skipped")
    return 1 if failed else 0
