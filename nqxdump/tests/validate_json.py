"""Checks documents that nqxdump wrote with --json: strict JSON (UTF-8, no NaN
or Infinity tokens) that nqxdump.schema.json describes.

    validate_json.py SCHEMA FILE...

Prints one line per fault and exits 1 when there is any, 0 otherwise.
"""
import json
import sys

import jsonschema


def no_constant(name):
    raise ValueError(f"{name} is not JSON")


def faults(schema, path):
    try:
        with open(path, "rb") as f:
            document = json.loads(f.read().decode("utf-8"), parse_constant=no_constant)
    except ValueError as error:
        return [f"{path}: {error}"]
    validator = jsonschema.Draft202012Validator(schema)
    found = []
    for error in validator.iter_errors(document):
        # Of the branches of a oneOf, the one that came nearest.
        if error.context:
            error = max(error.context, key=lambda e: len(e.absolute_path))
        found.append(f"{path}: at /{'/'.join(str(p) for p in error.absolute_path)}: {error.message}")
    return found


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    found = [fault for path in sys.argv[2:] for fault in faults(schema, path)]
    for fault in found[:20]:
        print(fault)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
