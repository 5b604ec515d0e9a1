// What the node tests (the browser's and the MCP server's) wait with: the
// first truthy value of `check`, polled, or a failure naming `what`.
export async function waitFor(check, what, ms = 10000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 25));
  }
}
