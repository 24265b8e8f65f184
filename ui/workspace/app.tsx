/** The workspace: for now a placeholder that shows the page has started. */
export function App() {
  return (
    <main className="placeholder">
      <h1 className="placeholder-title">Sorvel ソルベル</h1>
    </main>
  );
}
