#!/usr/bin/env bash
# Writes the large inputs a fuzzer seldom builds by itself (hundreds of thousands of entries,
# megabyte lines) into <folder>/<target>/; scripts/run-fuzz.sh runs each target over its own
# before fuzzing it. Made at run time rather than kept in the repository.
set -euo pipefail
out=${1:?usage: large_seeds.sh <folder>}

mb=1048576
# `count` copies of `text`, without a trailing line break.
rep() { T=$1 N=$2 awk 'BEGIN { t = ENVIRON["T"]; for (i = 0; i < ENVIRON["N"]; i++) printf "%s", t }'; }
# `count` bytes of the letter `c`.
run() { head -c "$2" /dev/zero | tr '\0' "$1"; }
seed() { mkdir -p "$out/$1"; cat >"$out/$1/$2"; }

me='{"principal":{"sub":"staff:8","principal_type":"staff","staff_id":8,"name":"N","lumadeck_user_id":"u-8"},"roles":["staff"],"capabilities":{"im":true,"lumadeck":true}}'

# The CRM sign-in: a megabyte name, 300000 extra keys, a megabyte server error text.
{ printf '200\n{"app_session":"s","identity_api_url":"https://id.example.test/q/api.do","me":'
  printf '%s' "${me/\"N\"/\"$(run n $mb)\"}"; printf '}'; } | seed fuzz_crm_sign_in_reply large_name
{ printf '200\n{"client_id":"c","user_id":"u","token":"t"'; seq -f ',"k%g":1' 1 300000 | tr -d '\n'; printf '}'; } \
  | seed fuzz_crm_sign_in_reply many_keys
{ printf '401\n{"error":"'; run e $mb; printf '"}'; } | seed fuzz_crm_sign_in_reply long_error

# The identity envelope: 300000 data keys, a megabyte token, 300000 directory envelope keys.
{ printf '\0{"code":0,"data":{"a":0'; seq -f ',"k%g":1' 1 300000 | tr -d '\n'; printf '}}'; } \
  | seed fuzz_identity_envelope many_data_keys
{ printf '\0{"code":0,"data":{"access_token":"'; run t $mb
  printf '","audience":"pellum-ai","scope":"chat:read chat:write","expires_in":1}}'; } \
  | seed fuzz_identity_envelope long_token
{ printf '\1{"code":0,"data":{}'; seq -f ',"x%g":1' 1 300000 | tr -d '\n'; printf '}'; } \
  | seed fuzz_identity_envelope many_envelope_keys

# The push answer with 300000 array entries; a megabyte device token in the request.
{ printf '{"installation_id":1,"provider_ready":true,"pad":[0'; seq -f ',%g' 1 300000 | tr -d '\n'; printf ']}'; } \
  | seed fuzz_push_installation long_array
{ printf 'inst\0linux\0up\0'; run t $mb; printf '\0pkg\0prod\0lease'; } | seed fuzz_push_installation long_token

# Links: one megabyte link, 50000 links (each read by QUrl several times over, slow in the fuzz
# build: more would only wait out the run's time-out on a busy machine), 500000 brackets after a
# link, a megabyte of schemes that never become links, 300000 percent signs.
{ printf 'https://a.cn/'; run x $mb; } | seed fuzz_im_links megabyte_link
rep 'https://a.cn/p ' 50000 | seed fuzz_im_links many_links
{ printf 'https://a.cn/'; run '(' 500000; run ')' 500000; } | seed fuzz_im_links many_brackets
rep 'httphttps:/' 100000 | seed fuzz_im_links schemes_without_links
{ printf 'https://a.cn/'; rep '%' 300000; } | seed fuzz_im_links percent_signs

# Redirects: a megabyte path, 200000 steps up, a megabyte host label.
{ printf '\0/'; rep 'a/' 500000; } | seed fuzz_im_file_redirect long_path
{ printf '\1'; rep '../' 200000; printf 'f'; } | seed fuzz_im_file_redirect many_steps_up
{ printf '\0https://'; run h $mb; printf '.vdocs.test/'; } | seed fuzz_im_file_redirect long_host

# Names: a megabyte resource id, name and MIME parameters; 200000 folder separators.
{ run i $mb; printf '\0'; run n $mb; printf '.pdf\0application/pdf;'; run p $mb; printf '\0/tmp/x'; } \
  | seed fuzz_file_cache_names megabyte_parts
{ printf 'id\0'; rep 'a/' 200000; printf 'b.txt\0text/plain\0'; rep '\' 200000; } \
  | seed fuzz_file_cache_names many_separators

# Local files: a choice at the size limit, one byte past it, and a megabyte file.
{ printf '\0{"last_provider":"dovetta"'; run ' ' $((65536 - 27)); printf '}'; } | seed fuzz_local_files at_limit
{ printf '\0{"last_provider":"dovetta"'; run ' ' $((65537 - 27)); printf '}'; } | seed fuzz_local_files past_limit
{ printf '\0{"last_provider":"crm","x":"'; run x $mb; printf '"}'; } | seed fuzz_local_files megabyte

# The reader's markdown: a megabyte of opening brackets, of links that never close, of pairs of
# asterisks, of backticks and of backslashes in a link target; 200000 table rows and 300000 fence lines.
run '[' $mb | seed fuzz_reader_markdown opening_brackets
rep '[](\' 250000 | seed fuzz_reader_markdown unclosed_links
rep '**a' 350000 | seed fuzz_reader_markdown asterisk_pairs
run '`' $mb | seed fuzz_reader_markdown backticks
{ printf '[a]('; rep '\)' 500000; } | seed fuzz_reader_markdown escaped_target
{ printf '|a|b|\n|---|---|\n'; rep $'|1|2|3|\n' 200000; } | seed fuzz_reader_markdown table_rows
rep $'```\n' 300000 | seed fuzz_reader_markdown fence_lines

# Markdown-lite: a megabyte of unmatched bold markers, opening brackets and backticks on one
# line, a row of 200000 cells under a matching header, 300000 lines of an open fence, 30000
# table rows.
rep '**a ' 250000 | seed fuzz_markdown_lite bold_markers
run '[' $mb | seed fuzz_markdown_lite opening_brackets
run '`' $mb | seed fuzz_markdown_lite backticks
{ rep '|h' 200000; printf '|\n'; rep '|---' 200000; printf '|\n'; rep '|`c\|' 200000; printf '|\n'; } \
  | seed fuzz_markdown_lite wide_row
{ printf '```js\n'; rep $'| x | y | # z\n' 300000; } | seed fuzz_markdown_lite open_fence
{ printf '|a|b|\n|:---:|---:|\n'; rep $'|1|[l](http://a.cn)|3|\n' 30000; } | seed fuzz_markdown_lite table_rows
# The artifact renderers' text: a CSV one line over the limit, five megabytes of bare CRs, a
# megabyte of "/EncryptMetadata" keys that are no declaration.
seq -f 'sku%g,1' 1 100001 | seed fuzz_artifact_text_content csv_over_limit
run $'\r' $((5 * mb)) | seed fuzz_artifact_text_content bare_returns
rep '/EncryptMetadata ' 60000 | seed fuzz_artifact_text_content encrypt_metadata
