// Until the route table lands, the page shows which path it was opened at.
export default function App() {
  return <div id="app-path">{window.location.pathname}</div>;
}
