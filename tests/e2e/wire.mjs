// A loopback proxy in front of `quorlani` that sees what goes over the wire: every HTTP request
// (method, path, the response's status) and the bytes sent back, for tests and figures that count
// downloads. The page is opened through it (its own port); WebSocket traffic passes untouched.
import net from 'node:net';

export function startWireProxy(targetPort) {
  const wire = {
    requests: [], // { method, path, status }
    bytesDown: 0, // bytes sent to the browser, headers included
    reset() {
      wire.requests = [];
      wire.bytesDown = 0;
    },
  };
  const sockets = new Set();
  const server = net.createServer((client) => {
    const upstream = net.connect(targetPort, '127.0.0.1');
    sockets.add(client).add(upstream);
    const pending = []; // requests on this connection waiting for their status line, in order
    let up = '';
    let down = '';
    let tunnel = false; // a WebSocket: no more HTTP on this connection
    client.on('data', (chunk) => {
      upstream.write(chunk);
      if (tunnel) return;
      up += chunk.toString('latin1');
      for (let end; !tunnel && (end = up.indexOf('\r\n\r\n')) >= 0; ) {
        const head = up.slice(0, end);
        up = up.slice(end + 4); // GET and HEAD carry no body
        const [method, path] = head.split('\r\n')[0].split(' ');
        const request = { method, path, status: 0 };
        wire.requests.push(request);
        pending.push(request);
        if (/^upgrade:\s*websocket/im.test(head)) tunnel = true;
      }
    });
    let skip = 0; // bytes of the current response's body still to come
    upstream.on('data', (chunk) => {
      wire.bytesDown += chunk.length;
      client.write(chunk);
      // Each response's status line, in request order; bodies are skipped by their Content-Length.
      let rest = chunk.toString('latin1');
      while (rest.length && (skip > 0 || pending.length)) {
        if (skip > 0) {
          const n = Math.min(skip, rest.length);
          skip -= n;
          rest = rest.slice(n);
          continue;
        }
        down += rest;
        rest = '';
        const end = down.indexOf('\r\n\r\n');
        if (end < 0) break;
        const head = down.slice(0, end);
        rest = down.slice(end + 4);
        down = '';
        const request = pending.shift();
        request.status = Number(head.split(' ')[1]);
        if (request.status === 101) pending.length = 0;
        const length = /^content-length:\s*(\d+)/im.exec(head);
        skip = request.method === 'HEAD' || request.status === 304 || !length ? 0 : Number(length[1]);
      }
    });
    const close = () => {
      client.destroy();
      upstream.destroy();
      sockets.delete(client);
      sockets.delete(upstream);
    };
    client.on('error', close).on('close', close);
    upstream.on('error', close).on('close', close);
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      wire.port = port;
      wire.url = `http://127.0.0.1:${port}/`;
      wire.stop = () =>
        new Promise((done) => {
          for (const s of sockets) s.destroy();
          server.close(() => done());
        });
      resolve(wire);
    });
  });
}
