// Drops replies that a newer request has overtaken. A view keeps one
// latest() for each thing it loads, takes a ticket before it asks, and uses
// the reply only while that ticket is still current:
//
//   const charts = latest();
//   const ticket = charts.next();
//   const reply = await api.list(…);
//   if (!charts.current(ticket)) return;   // a newer request has been made
export function latest() {
  let serial = 0;
  return {
    // Marks a new request: every earlier ticket is stale from now on.
    next: () => ++serial,
    // Makes every ticket handed out so far stale without starting a request.
    drop: () => { ++serial; },
    // True while no newer request has been marked since `ticket` was taken.
    current: (ticket) => ticket === serial,
  };
}
