# Puts beside the HTML reference (OUT, the Doxygen output directory) the files its pages
# link to by relative path, as they sit in the source tree (SOURCE): the README's links to
# the examples and to docs/*.md from html/index.html, and docs/*.md's links to ../cmake/.
file(COPY ${SOURCE}/examples DESTINATION ${OUT}/html)
file(COPY ${SOURCE}/docs DESTINATION ${OUT}/html FILES_MATCHING PATTERN "*.md")
file(COPY ${SOURCE}/cmake/consumer-standin ${SOURCE}/cmake/consumer-webhook DESTINATION ${OUT}/cmake)
