#!/bin/sh
# One task of a Slurm array job: converts its share of the sources listed in
# sources.txt (paths below LIBRARY, one a line, as "find ." gives them) into the
# same paths below OUTPUT, one quillmere-batch per source. Submitted from the
# folder of sources.txt, which takes the results:
#   sbatch --array=0-99 convert.sh LIBRARY OUTPUT
# A source whose MP3 exists and is whole is skipped, so a cancelled array
# resubmitted the same way converts only the rest.
library=$1 output=$2
results=$SLURM_SUBMIT_DIR/results.$SLURM_ARRAY_JOB_ID.$SLURM_ARRAY_TASK_ID
cd "$library" || exit 2
awk -v n="$SLURM_ARRAY_TASK_COUNT" -v k="$SLURM_ARRAY_TASK_ID" 'NR % n == k' \
    "$SLURM_SUBMIT_DIR/sources.txt" |
  tr '\n' '\0' |
  xargs -0 -r -n1 sh -c 'exec quillmere-batch --json -j1 --overwrite no \
      --output-dir "$0/$(dirname "$1")" -- "$1"' "$output" > "$results.jsonl"
echo $? > "$results.status"
