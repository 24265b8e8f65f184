// The benchmark document: sections of prose, a table, highlighted code and
// a task list, repeated to the size asked for. Shared by the benchmarks, so
// their figures are about the same text.

function section(i) {
  return `## Section ${i}

Some *emphasis*, **strong text**, \`inline code\` and a [link](https://example.com/${i}).
A second line of the paragraph with more words to wrap around the column.

| Column A | Column B | Column C |
|----------|:--------:|---------:|
| ${i}     | b        | c        |
| x        | y        | z        |

\`\`\`ts
export function f${i}(value: number): number {
  return value * ${i};
}
\`\`\`

- item one
- [ ] task
- [x] done task

`;
}

/** The benchmark document, cut to exactly `chars` characters. */
export function benchmarkDocument(chars) {
  let text = "# Benchmark document\n\n";
  for (let i = 0; text.length < chars; i++) text += section(i);
  return text.slice(0, chars);
}
