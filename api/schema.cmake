# The Bot API schema this tree is built from, named here alone: the generated records and configs
# (scripts/generate-api reads this line too), the stand-in's built-in schema and the schema tests all
# take it from here. `scripts/generate-api --schema api/<file>.json` rewrites the line; see docs/upgrading.md.
set(LARKWIRE_API_SCHEMA_FILE botapi-10.1.json)
set(LARKWIRE_API_SCHEMA ${CMAKE_CURRENT_LIST_DIR}/${LARKWIRE_API_SCHEMA_FILE})
