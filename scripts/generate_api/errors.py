"""How the generator stops on a schema it cannot serve."""

import sys


def fail(message):
    sys.exit(f"scripts/generate-api: {message}")
