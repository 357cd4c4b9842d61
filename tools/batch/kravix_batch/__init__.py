"""kravix-batch: solves whole puzzle collections, one solver process per puzzle, on this
machine's cores or on hosts through GNU parallel. The command is in cli; the runner module is
shared with the benchmarks."""
