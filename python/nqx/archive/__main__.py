"""python3 -m nqx.archive: the command nqx-archive."""

import sys

# The work goes to workers by the names of the package's modules
# (nqx.archive.work), which they import, not by this __main__.
from nqx.archive.command import main

sys.exit(main())
